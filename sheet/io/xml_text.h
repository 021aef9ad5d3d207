#pragma once

// Cell text inside spreadsheet XML. Characters XML cannot carry (most
// control characters, a carriage return the parser would fold) are written
// as `_xHHHH_`; a literal `_xHHHH_` in the text has its underscore escaped
// as `_x005F_` so it reads back as itself.

#include <string>
#include <string_view>

namespace quillet::sheet::io {

// UTF-8 from the XML (escapes of the XML itself already resolved) to text.
// The parser has checked the UTF-8: a part that is not UTF-8 is refused.
std::u16string decodeCellText(std::string_view utf8);
// Text to UTF-8 for the XML, escaping as above.
std::string encodeCellText(std::u16string_view text);
// The same, escaped further as XML character data (escapeXml()) and appended
// to `out`: what a cell's text element holds, with no string of its own.
void appendCellTextXml(std::string& out, std::u16string_view text);
// Whether an element holding this text needs xml:space="preserve".
bool needsPreserve(std::u16string_view text);

} // namespace quillet::sheet::io
