#pragma once

#include "sheet/user_actions.h"

namespace quillet::sheet {

// Opens the workbook the host shows when started with no file: text in every
// case for the add-in to convert, and one of each thing a conversion must
// respect (a text that looks like a number, a formula, a merged block, a
// hidden row, a protected sheet, a chart sheet, a shape). Built through the
// user actions, as a person would type it; ends on the first sheet with A2
// selected. Raises the host's events like any typing would; nothing of it is
// left to undo.
com::ComPtr<sheet::Workbook> openSampleWorkbook(sheet::UserActions& user);

} // namespace quillet::sheet
