#pragma once

// The ASCII-only character tests the A1 grammar is written in: letters in
// references and function names, digits in numbers, case folded for names
// (the folding itself is platform/text's).

#include "platform/text/ascii.h"

namespace quillet::formula {

using text::asciiLower;
using text::asciiUpper;
using text::equalsIgnoringAsciiCase;

inline bool isAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace quillet::formula
