#pragma once

#include <string>

namespace quillet::cells {

// The host's PROPER worksheet function: every letter that starts the text or
// follows a non-letter is upper-cased, every other letter lower-cased. One
// UTF-16 code unit is one character and maps to exactly one code unit, so
// the result always has the input's length.
std::u16string properCase(std::u16string_view text);

} // namespace quillet::cells
