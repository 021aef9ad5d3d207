#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace quillet::toolkit {

// Code unit for code unit in both directions: no byte-order-mark handling, no
// validation, so lone surrogates and U+FEFF survive the trip.
inline QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}
inline std::u16string fromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.constData()),
                          static_cast<std::size_t>(text.size()));
}

} // namespace quillet::toolkit
