#include "cells/proper.h"

#include <unicode/uchar.h>

namespace quillet::cells {

std::u16string properCase(std::u16string_view text) {
    std::u16string result(text);
    bool afterLetter = false;
    for (char16_t& unit : result) {
        const bool letter = u_isalpha(unit);
        if (letter) {
            unit = static_cast<char16_t>(afterLetter ? u_tolower(unit) : u_toupper(unit));
        }
        afterLetter = letter;
    }
    return result;
}

} // namespace quillet::cells
