#pragma once

// The host's FIND and REPLACE worksheet functions over UTF-16 code units,
// as WorksheetFunction promises them; every host answers through these.

#include <string>
#include <string_view>

namespace quillet::host {

// Throws kFailed as WorksheetFunction::Find says.
double findText(std::u16string_view findText, std::u16string_view withinText, double start);
// Throws kFailed as WorksheetFunction::Replace says.
std::u16string replaceText(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText);

} // namespace quillet::host
