#pragma once

// The ASCII-only character tests the A1 grammar is written in: letters in
// references and function names, digits in numbers, case folded for names.

#include <algorithm>
#include <string_view>

namespace quillet::formula {

inline bool isAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

inline char16_t asciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

inline char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return asciiUpper(x) == asciiUpper(y); });
}

} // namespace quillet::formula
