#include "calc/areas.h"

#include <algorithm>
#include <map>

namespace quillet::calc {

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
    // Where each rectangle crosses each row; the rectangles do not overlap.
    std::map<int, std::vector<std::pair<int, int>>> rows;
    for (const auto& address : found) {
        const Area a = fromCalc(address);
        for (int r = a.top; r <= a.bottom; ++r)
            rows[r].emplace_back(a.left, a.right);
    }
    std::vector<cells::RowRun> runs;
    for (auto& [row, pieces] : rows) {
        std::sort(pieces.begin(), pieces.end());
        for (const auto& [left, right] : pieces) {
            if (!runs.empty() && runs.back().row == row && runs.back().right + 1 == left)
                runs.back().right = right;
            else
                runs.push_back({row, left, right});
        }
    }
    return cells::stackRuns(runs);
}

Areas visibleShares(const Areas& areas, const Areas& visibleOfBounds) {
    Areas out;
    for (const Area& a : areas) {
        const std::size_t first = out.size();
        for (const Area& v : visibleOfBounds)
            if (v.intersects(a))
                out.push_back(v.intersection(a));
        std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
                  [](const Area& x, const Area& y) { return x.topLeft() < y.topLeft(); });
    }
    return out;
}

Area boundsOf(const Areas& areas) {
    Area b = areas.front();
    for (const Area& a : areas) {
        b.top = std::min(b.top, a.top);
        b.left = std::min(b.left, a.left);
        b.bottom = std::max(b.bottom, a.bottom);
        b.right = std::max(b.right, a.right);
    }
    return b;
}

std::vector<formula::AreaRef> absoluteRefs(const Areas& areas) {
    std::vector<formula::AreaRef> refs;
    refs.reserve(areas.size());
    for (const Area& a : areas)
        refs.push_back(a.toRef());
    return refs;
}

} // namespace quillet::calc
