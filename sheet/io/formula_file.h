#pragma once

// Formula text as a package stores it and as the model holds it. Functions
// newer than the file format itself are stored with an "_xlfn." prefix
// ("_xlfn.CONCAT(A1,B1)"); a reader that does not find it shows #NAME?.

#include <string>
#include <string_view>

namespace quillet::sheet::io {

// `stored` is the <f> element's text; gives "=" and the text without the
// prefix on the functions this program knows. Text that does not tokenize
// is kept as it is.
std::u16string formulaFromFile(std::u16string_view stored);
// `formula` starts with "="; gives the text to store, prefixes added.
std::u16string formulaForFile(std::u16string_view formula);

} // namespace quillet::sheet::io
