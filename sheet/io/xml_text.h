#pragma once

// Cell text inside spreadsheet XML. Characters XML cannot carry (most
// control characters, a carriage return the parser would fold) are written
// as `_xHHHH_`; a literal `_xHHHH_` in the text has its underscore escaped
// as `_x005F_` so it reads back as itself.

#include <string>
#include <string_view>

namespace quillet::sheet::io {

// Text the XML parser handed over: its UTF-8 is checked already (a part
// that is not UTF-8 is refused, naming the byte), so this only decodes.
std::u16string fromParsedUtf8(std::string_view utf8);
// The same, with the escapes above resolved.
std::u16string decodeCellText(std::string_view utf8);
// Text to UTF-8 for the XML, escaping as above.
std::string encodeCellText(std::u16string_view text);
// Whether an element holding this text needs xml:space="preserve".
bool needsPreserve(std::u16string_view text);

} // namespace quillet::sheet::io
