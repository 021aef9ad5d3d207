#pragma once

// A cell's content as a person types it, and the text that types it back.
//
// Round trip: for every content c that parseAsTyped can give,
// parseAsTyped(formulaText(c)) == c. A text that would be read as something
// else when typed ("007", "TRUE", "=x", "'abc", "") reads back with a
// leading apostrophe.

#include "cells/cell_content.h"
#include "cells/tokenizer.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillet::formula {

// A number as typed: optional surrounding spaces, an optional sign, digits
// with an optional fraction (".5", "1.", "1.50") and exponent ("1e3",
// "1E+20"). No thousands separators, currency or percent signs: those stay
// text. A value beyond the range of a double ("1e400", "1e-400") is refused
// rather than turned into infinity or zero.
std::optional<double> parseNumber(std::u16string_view text);

// The shortest text that reads back as exactly `value`: "1.5", "-0.25",
// "123456789", and "1E+20", "1.5E-07" once the decimal exponent is at least
// 15 or at most -7. -0 reads "0". Infinities and NaN, which no cell holds,
// read "#NUM!".
std::u16string numberText(double value);

// What typing `typed` into a cell gives:
//   ""                       -> Empty
//   "'" + rest               -> Text(rest), whatever rest is
//   "=" + more               -> a Formula, normalised; nullopt when malformed
//   a number (parseNumber)   -> Number ("007" is 7)
//   "true", "FALSE"          -> Boolean, any case
//   "#n/a", "#DIV/0!"...     -> Error, any case
//   anything else, and "="   -> Text, exactly as typed
// On nullopt the caller leaves the cell as it was and reports
// kFormulaErrorMessage; `error` says where and why.
std::optional<CellContent> parseAsTyped(std::u16string_view typed, FormulaError* error = nullptr);

// What one would type to get `content` back (the cell's formula text).
std::u16string formulaText(const CellContent& content);

// The text the grid shows. Until formulas are evaluated a formula shows its
// own text; the workbook model is expected to pass the formula's value
// instead once it has one, which then shows like any constant.
std::u16string displayText(const CellContent& content);

} // namespace quillet::formula
