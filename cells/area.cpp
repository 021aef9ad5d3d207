#include "cells/area.h"

#include <algorithm>
#include <utility>

namespace quillet::cells {

Area Area::fromRef(const formula::AreaRef& ref) {
    return {ref.first.row, ref.first.column, ref.last.row, ref.last.column};
}

formula::AreaRef Area::toRef() const {
    formula::AreaRef ref;
    ref.first = {top, left, true, true};
    ref.last = {bottom, right, true, true};
    return ref;
}

Area Area::intersection(const Area& a) const {
    return {std::max(top, a.top), std::max(left, a.left), std::min(bottom, a.bottom),
            std::min(right, a.right)};
}

std::int64_t countCells(std::span<const Area> areas) {
    std::int64_t n = 0;
    for (const Area& a : areas)
        n += a.count();
    return n;
}

Areas stackRuns(std::span<const RowRun> runs) {
    auto onlyRunOfItsRow = [&](std::size_t i) {
        return (i == 0 || runs[i - 1].row != runs[i].row) &&
               (i + 1 == runs.size() || runs[i + 1].row != runs[i].row);
    };
    Areas out;
    bool lastExtendable = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RowRun& r = runs[i];
        const bool alone = onlyRunOfItsRow(i);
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

Areas coalesce(std::span<const CellPos> cells) {
    std::vector<RowRun> runs;
    for (const CellPos& p : cells) {
        if (!runs.empty() && runs.back().row == p.row && runs.back().right + 1 == p.column)
            runs.back().right = p.column;
        else
            runs.push_back({p.row, p.column, p.column});
    }
    return stackRuns(runs);
}

namespace {

// The stretches of [first, last] that hold no hidden line.
std::vector<std::pair<int, int>> visibleStretches(int first, int last,
                                                  const std::set<int>& hidden) {
    std::vector<std::pair<int, int>> out;
    int start = first;
    for (auto it = hidden.lower_bound(first); it != hidden.end() && *it <= last; ++it) {
        if (*it > start)
            out.emplace_back(start, *it - 1);
        start = *it + 1;
    }
    if (start <= last)
        out.emplace_back(start, last);
    return out;
}

} // namespace

Areas visibleParts(std::span<const Area> areas, const std::set<int>& hiddenRows,
                   const std::set<int>& hiddenColumns) {
    Areas out;
    for (const Area& a : areas) {
        const auto rows = visibleStretches(a.top, a.bottom, hiddenRows);
        const auto columns = visibleStretches(a.left, a.right, hiddenColumns);
        for (const auto& [top, bottom] : rows)
            for (const auto& [left, right] : columns)
                out.push_back({top, left, bottom, right});
    }
    return out;
}

} // namespace quillet::cells
