#pragma once

// std::u16string <-> QString, code unit for code unit in both directions: no
// byte-order-mark handling and no validation, so lone surrogates and a
// leading U+FEFF survive the trip (Qt's own fromUtf16 and fromStdU16String
// drop a leading U+FEFF). For code that links Qt already.

#include <string>
#include <string_view>

#include <QString>

namespace quillet::text {

inline QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

inline std::u16string fromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.constData()),
                          static_cast<std::size_t>(text.size()));
}

} // namespace quillet::text
