#pragma once

#include <string>

namespace quillet::formula {
struct CaseMapping;
}

namespace quillet::cells {

// The host's PROPER worksheet function: every letter that starts the text or
// follows a non-letter is upper-cased, every other letter lower-cased. One
// UTF-16 code unit is one character and maps to exactly one code unit, so
// the result always has the input's length.
std::u16string properCase(std::u16string_view text);

// UPPER, LOWER and PROPER in the host's formulas: ICU's simple mapping of
// each code unit alone, so a text keeps its length, and properCase().
formula::CaseMapping hostCaseMapping();

} // namespace quillet::cells
