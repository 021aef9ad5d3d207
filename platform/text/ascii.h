#pragma once

// ASCII case folding, for names whose case a format or a grammar says does
// not count (function names, file extensions, part names, encodings): the
// same in every locale, and nothing outside A-Z and a-z changes.

#include <algorithm>
#include <string>
#include <string_view>

namespace quillet::text {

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

// Bytes in any ASCII-compatible encoding: only A-Z change.
inline std::string asciiLowered(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace quillet::text
