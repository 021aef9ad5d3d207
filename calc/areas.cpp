/*
 * Converts cell areas between Calc's 0-based addresses and the host's 1-based ones, and reshapes
 * query results. fromCalc and toCalc undo each other except for the sheet number, which an Area
 * does not carry. rowMajor goes through fromCalc, so its results are already in host coordinates.
 */
#include "calc/areas.h"

#include <algorithm>
#include <map>

namespace quillet::calc {

std::int64_t countCells(const Areas& areas) {
    std::int64_t n = 0;
    for (const Area& a : areas)
        n += a.count();
    return n;
}

Area fromCalc(const css::table::CellRangeAddress& a) {
    return {a.StartRow + 1, a.StartColumn + 1, a.EndRow + 1, a.EndColumn + 1};
}

css::table::CellRangeAddress toCalc(const Area& area, std::int16_t sheet) {
    css::table::CellRangeAddress a;
    a.Sheet = sheet;
    a.StartColumn = area.left - 1;
    a.StartRow = area.top - 1;
    a.EndColumn = area.right - 1;
    a.EndRow = area.bottom - 1;
    return a;
}

css::uno::Sequence<css::table::CellRangeAddress> toCalc(const Areas& areas, std::int16_t sheet) {
    css::uno::Sequence<css::table::CellRangeAddress> out(sal_Int32(areas.size()));
    auto* p = out.getArray();
    for (const Area& a : areas)
        *p++ = toCalc(a, sheet);
    return out;
}

Areas rowMajor(const css::uno::Sequence<css::table::CellRangeAddress>& found) {
    struct Run {
        int row, left, right;
    };
    // Where each rectangle crosses each row; the rectangles do not overlap.
    std::map<int, std::vector<std::pair<int, int>>> rows;
    // Cuts every rectangle into one piece per row, so the cost grows with the height of the
    // rectangles, not just their number.
    for (const auto& address : found) {
        const Area a = fromCalc(address);
        for (int r = a.top; r <= a.bottom; ++r)
            rows[r].emplace_back(a.left, a.right);
    }
    std::vector<Run> runs;
    for (auto& [row, pieces] : rows) {
        // Sorting by left column lets touching pieces join. A1:B2 with C1 gives columns 1-3 in row
        // 1 and 1-2 in row 2, so two areas come out.
        std::sort(pieces.begin(), pieces.end());
        for (const auto& [left, right] : pieces) {
            if (!runs.empty() && runs.back().row == row && runs.back().right + 1 == left)
                runs.back().right = right;
            else
                runs.push_back({row, left, right});
        }
    }
    auto aloneInItsRow = [&](std::size_t i) {
        return (i == 0 || runs[i - 1].row != runs[i].row) &&
               (i + 1 == runs.size() || runs[i + 1].row != runs[i].row);
    };
    Areas out;
    bool lastExtendable = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        const bool alone = aloneInItsRow(i);
        // lastExtendable is true only after a push, so out.back() exists here. If row 1 has runs
        // in columns 1 and 3, a lone run in column 3 of row 2 starts a new area, since joining
        // would break the row order.
        if (alone && lastExtendable && out.back().bottom + 1 == r.row &&
            out.back().left == r.left && out.back().right == r.right) {
            out.back().bottom = r.row;
            continue;
        }
        out.push_back({r.row, r.left, r.row, r.right});
        lastExtendable = alone;
    }
    return out;
}

std::vector<formula::AreaRef> absoluteRefs(const Areas& areas) {
    std::vector<formula::AreaRef> refs;
    for (const Area& a : areas) {
        formula::AreaRef ref;
        ref.first = {a.top, a.left, true, true};
        ref.last = {a.bottom, a.right, true, true};
        refs.push_back(ref);
    }
    return refs;
}

} // namespace quillet::calc
