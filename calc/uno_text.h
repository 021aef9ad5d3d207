#pragma once

#include <string>
#include <string_view>

#include <rtl/ustring.hxx>

namespace quillet::calc {

// UNO strings are UTF-16 like ours (in 16-bit units of their own type): a
// copy, no conversion.
inline rtl::OUString ou(std::u16string_view text) {
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.data()), sal_Int32(text.size()));
}

inline std::u16string u16(const rtl::OUString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                          std::size_t(text.getLength()));
}

} // namespace quillet::calc
