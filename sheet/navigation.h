#pragma once

// Where the keyboard moves the active cell on a worksheet: what a grid does
// with the arrow keys, worked out on the model alone.

#include "sheet/model.h"

namespace quillet::sheet {

// An arrow key (rows, columns: -1, 0 or 1, or more for several presses):
// hidden rows and columns are passed over, a merged block is left as a
// whole, and at the sheet's edge the cell stays where it is.
CellPos stepFrom(const Worksheet& sheet, CellPos from, int rows, int columns);

// Ctrl+arrow (one of rows, columns is -1 or 1, the other 0): along a run of
// filled cells to its last one; else over empty cells to the next filled
// one, or to the sheet's edge when there is none. Past the used range no
// cell is visited, so this costs what the filled cells cost.
CellPos edgeOfData(const Worksheet& sheet, CellPos from, int rows, int columns);

} // namespace quillet::sheet
