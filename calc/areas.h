#pragma once

// Cell areas in host coordinates (1-based rows and columns), and how Calc's
// own range addresses (0-based, column-major when it merges them) become
// the host's.

#include <cstdint>
#include <vector>

#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/uno/Sequence.hxx>

#include "cells/a1.h"
#include "cells/area.h"

namespace quillet::calc {

namespace css = ::com::sun::star;

using cells::Area;
using cells::Areas;
using cells::countCells;

Area fromCalc(const css::table::CellRangeAddress& address);
css::table::CellRangeAddress toCalc(const Area& area, std::int16_t sheet);
css::uno::Sequence<css::table::CellRangeAddress> toCalc(const Areas& areas, std::int16_t sheet);

// The same cells in the shape every host gives a found set of cells
// (cells::stackRuns). Calc answers a query with its own column-major
// rectangles, which would change the order a range enumerates its cells in.
Areas rowMajor(const css::uno::Sequence<css::table::CellRangeAddress>& found);

// The visible parts of each area, in the shape cells::visibleParts gives
// them (each area's blocks between hidden lines, top to bottom, left to
// right), from what Calc found visible in one rectangle that holds all the
// areas. Calc's rectangles are the blocks of that rectangle between its
// hidden rows and columns, so each area's share of them is its blocks.
Areas visibleShares(const Areas& areas, const Areas& visibleOfBounds);

// The smallest rectangle holding every area; the areas are not empty.
Area boundsOf(const Areas& areas);

std::vector<formula::AreaRef> absoluteRefs(const Areas& areas);

} // namespace quillet::calc
