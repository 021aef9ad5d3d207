#pragma once

// The host's FIND and REPLACE worksheet functions over UTF-16 code units,
// as WorksheetFunction promises them. Every host answers through these, and
// the reference host's formulas compute FIND and REPLACE with the same core.

#include <optional>
#include <string>
#include <string_view>

namespace quillet::cells {

// FIND for a whole 1-based start: the 1-based position of findText in
// withinText at or after start (an empty findText is found at start);
// nullopt when start lies outside withinText or findText is not there.
std::optional<std::size_t> findPosition(std::u16string_view findText,
                                        std::u16string_view withinText, long long start);
// REPLACE for a whole 1-based start and count: oldText with count code units
// from start replaced by newText, a start past the end appending; nullopt
// for a start below 1 or a count below 0.
std::optional<std::u16string> replacedText(std::u16string_view oldText, long long start,
                                           long long count, std::u16string_view newText);

// Throws kFailed as WorksheetFunction::Find says.
double findText(std::u16string_view findText, std::u16string_view withinText, double start);
// Throws kFailed as WorksheetFunction::Replace says.
std::u16string replaceText(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText);

} // namespace quillet::cells
