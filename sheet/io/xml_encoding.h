#pragma once

// XML parts may be in any encoding their declaration names; this program
// reads and rewrites them as UTF-8.

#include <string>
#include <string_view>

namespace quillet::sheet::io {

// The part as UTF-8 with a declaration saying so: one declared in
// ISO-8859-1 or US-ASCII, or in UTF-16 (byte order mark or not), is
// converted; UTF-8 comes back as it is (its byte order mark dropped).
// Throws XlsxError for an encoding this program does not read.
// `converted` tells whether anything but a byte order mark changed.
std::string utf8Part(std::string bytes, const std::string& part, bool* converted = nullptr);
// Throws XlsxError naming the part and the byte when a part that is read
// as UTF-8 (anything but UTF-16 or ISO-8859-1) is not.
void requireUtf8(std::string_view bytes, const std::string& part);

} // namespace quillet::sheet::io
