#pragma once

// Inside the OpenDocument writer: content.xml edited in place, so that only
// the cells, rows and columns that changed are written anew and everything
// else stays as the file has it, byte for byte.

#include <optional>
#include <string>
#include <string_view>

#include "sheet/io/ods.h"

namespace quillet::sheet::io::ods {

// The content part holding the workbook's changes; nullopt when none of
// them touches it. Throws XmlStreamError when the part is not well-formed.
std::optional<std::string> editContent(const Workbook& book, const OdsOrigin& origin,
                                       std::string_view content);

} // namespace quillet::sheet::io::ods
