/*
 * Works out where the active cell goes from a given cell, without changing the sheet. One function
 * counts visible rows and columns and leaves merged blocks whole; the other jumps along filled
 * cells and ignores hidden rows and merges. Both keep a valid starting cell within the sheet's
 * limits.
 */
#include "sheet/navigation.h"

#include <cstdlib>

namespace quillet::sheet {

CellPos stepFrom(const Worksheet& sheet, CellPos from, int rows, int columns) {
    CellPos to = from;
    // Leave a merged block as a whole, or the move would land inside it again.
    for (const Area& m : sheet.mergedAreas()) {
        if (!m.contains(from))
            continue;
        // Counting starts at the block's far edge: from row 3 of a block over rows 2 to 5, one
        // step down gives 6.
        if (rows > 0)
            to.row = m.bottom;
        else if (rows < 0)
            to.row = m.top;
        if (columns > 0)
            to.column = m.right;
        else if (columns < 0)
            to.column = m.left;
    }
    const auto& hiddenRows = sheet.hiddenRows();
    const auto& hiddenColumns = sheet.hiddenColumns();
    auto moveRow = [&](int r, int d) {
        int next = r + d;
        while (next >= 1 && next <= kMaxRow && hiddenRows.count(next))
            next += d;
        // With only hidden rows left before the sheet's edge, the step stays where it was.
        return next >= 1 && next <= kMaxRow ? next : r;
    };
    auto moveColumn = [&](int c, int d) {
        int next = c + d;
        while (next >= 1 && next <= kMaxColumn && hiddenColumns.count(next))
            next += d;
        return next >= 1 && next <= kMaxColumn ? next : c;
    };
    const int rowDir = rows > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(rows); ++i)
        to.row = moveRow(to.row, rowDir);
    const int columnDir = columns > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(columns); ++i)
        to.column = moveColumn(to.column, columnDir);
    if (rows == 0)
        to.row = from.row;
    if (columns == 0)
        to.column = from.column;
    return to;
}

// The steps are added as given, so pass -1, 0 or 1, not both zero, or the loops never advance.
CellPos edgeOfData(const Worksheet& sheet, CellPos from, int rows, int columns) {
    const Area used = sheet.usedArea();
    auto filled = [&](CellPos p) {
        return sheet.cellAt(p) != nullptr;
    };
    auto inside = [](CellPos p) {
        return p.row >= 1 && p.row <= kMaxRow && p.column >= 1 && p.column <= kMaxColumn;
    };
    auto next = [&](CellPos p) {
        return CellPos{p.row + rows, p.column + columns};
    };
    CellPos p = next(from);
    if (!inside(p))
        return from;
    if (filled(from) && filled(p)) {
        while (inside(next(p)) && filled(next(p)))
            p = next(p);
        return p;
    }
    const int lastRow = rows > 0 ? kMaxRow : 1;
    const int lastColumn = columns > 0 ? kMaxColumn : 1;
    // Nothing is filled beyond the used area, so the answer is the sheet's edge without a scan.
    if ((rows > 0 && p.row > used.bottom) || (columns > 0 && p.column > used.right))
        return {rows ? lastRow : p.row, columns ? lastColumn : p.column};
    // Skips the empty rows below the used area: from row 1000 with data ending at 10, the scan
    // starts at 10.
    if (rows < 0 && p.row > used.bottom)
        p.row = used.bottom;
    if (columns < 0 && p.column > used.right)
        p.column = used.right;
    while (!filled(p)) {
        const CellPos n = next(p);
        if (!inside(n) || (rows > 0 && n.row > used.bottom) ||
            (columns > 0 && n.column > used.right))
            return {rows ? lastRow : p.row, columns ? lastColumn : p.column};
        p = n;
    }
    return p;
}

} // namespace quillet::sheet
