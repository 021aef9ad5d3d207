#pragma once

// The one place the model turns typed text into cell contents and back,
// through the formula library.

#include <string>
#include <string_view>

#include "cells/cell_content.h"

namespace quillet::sheet {

// What the cell holds after a person types text into it. A malformed formula
// throws host::Error (kFailed) with the host's message.
formula::CellContent parseTyped(std::u16string_view text);
// What one would type to get the content back ("'007", "=SUM(A1)", "1.5").
std::u16string formulaText(const formula::CellContent& content);
// What the cell shows.
std::u16string displayText(const formula::CellContent& content);

} // namespace quillet::sheet
