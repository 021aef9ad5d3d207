#pragma once

#include <QString>

// Rules for names and text shared by the in-memory tree and the file parser.
namespace quillet::registry::detail {

inline int compareNames(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
}

inline bool sameName(const QString& a, const QString& b) {
    return compareNames(a, b) == 0;
}

// What makes `text` impossible to store faithfully in the file, or empty
// when nothing does.
QString textProblem(const QString& text);

// What is wrong with a key path of `depth` components, or empty when nothing.
QString depthProblem(qsizetype depth);

} // namespace quillet::registry::detail
