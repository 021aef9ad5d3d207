#include "tests/support/utf.h"

#include <unicode/unistr.h>

namespace quillet::test {

std::u16string u16(std::string_view utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::string u8(std::u16string_view utf16) {
    std::string result;
    icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size())).toUTF8String(result);
    return result;
}

} // namespace quillet::test
