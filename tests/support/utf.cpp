/*
 * Converts test text between UTF-8 and UTF-16 through the platform's text functions.
 */
#include "tests/support/utf.h"

#include <stdexcept>

#include "platform/text/utf8.h"

namespace quillet::test {

std::u16string u16(std::string_view utf8) {
    std::optional<std::u16string> text = text::fromUtf8(utf8);
    // Malformed input throws here, so the empty optional is never dereferenced below.
    if (!text)
        throw std::invalid_argument("a test literal that is not UTF-8");
    return std::move(*text);
}

std::string u8(std::u16string_view utf16) {
    return text::toUtf8(utf16);
}

} // namespace quillet::test
