#pragma once

// Cell areas in host coordinates (1-based rows and columns), and how Calc's
// own range addresses (0-based, column-major when it merges them) become
// the host's.

#include <cstdint>
#include <vector>

#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/uno/Sequence.hxx>

#include "sheet/formula/a1.h"

namespace quillet::calc {

namespace css = ::com::sun::star;

struct Area {
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;

    static Area cell(int row, int column) { return {row, column, row, column}; }
    std::int64_t count() const { return std::int64_t(bottom - top + 1) * (right - left + 1); }
    bool contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
    friend bool operator==(const Area&, const Area&) = default;
};
using Areas = std::vector<Area>;

std::int64_t countCells(const Areas& areas);

Area fromCalc(const css::table::CellRangeAddress& address);
css::table::CellRangeAddress toCalc(const Area& area, std::int16_t sheet);
css::uno::Sequence<css::table::CellRangeAddress>
toCalc(const Areas& areas, std::int16_t sheet);

// The same cells in the shape the reference host gives a found set of
// cells: the runs of each row, top to bottom; a run alone in its row joins
// the rectangle above when it spans the same columns. Calc answers a query
// with its own column-major rectangles, which would change the order a
// range enumerates its cells in.
Areas rowMajor(const css::uno::Sequence<css::table::CellRangeAddress>& found);

std::vector<formula::AreaRef> absoluteRefs(const Areas& areas);

} // namespace quillet::calc
