#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "cells/a1.h"

namespace quillet::cells {

inline constexpr int kMaxRow = formula::kMaxRow;
inline constexpr int kMaxColumn = formula::kMaxColumn;

struct CellPos {
    int row = 1;
    int column = 1;
    friend bool operator==(const CellPos&, const CellPos&) = default;
    // Row-major, the order cells are stored and enumerated in.
    friend auto operator<=>(const CellPos&, const CellPos&) = default;
};

// A rectangle of cells, corners inclusive and ordered.
struct Area {
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;

    static Area cell(CellPos p) { return {p.row, p.column, p.row, p.column}; }
    static Area wholeSheet() { return {1, 1, kMaxRow, kMaxColumn}; }
    static Area fromRef(const formula::AreaRef& ref);
    formula::AreaRef toRef() const;

    std::int64_t count() const { return std::int64_t(bottom - top + 1) * (right - left + 1); }
    bool contains(CellPos p) const {
        return p.row >= top && p.row <= bottom && p.column >= left && p.column <= right;
    }
    bool contains(const Area& a) const {
        return a.top >= top && a.bottom <= bottom && a.left >= left && a.right <= right;
    }
    bool intersects(const Area& a) const {
        return a.top <= bottom && a.bottom >= top && a.left <= right && a.right >= left;
    }
    Area intersection(const Area& a) const; // only when intersects()
    CellPos topLeft() const { return {top, left}; }
    friend bool operator==(const Area&, const Area&) = default;
};

using Areas = std::vector<Area>;

std::int64_t countCells(std::span<const Area> areas);

// A stretch of adjacent cells along one row.
struct RowRun {
    int row = 1;
    int left = 1;
    int right = 1;
};

// Runs given in row-major order, none overlapping, become areas that
// enumerate in that same order: each run an area, and a run repeated in the
// next rows (when it is the row's only run) one block. This is the shape a
// host gives a found set of cells, whichever host found them.
Areas stackRuns(std::span<const RowRun> runs);

// Cells given in row-major order become areas that enumerate in that same
// order, as stackRuns shapes them.
Areas coalesce(std::span<const CellPos> sortedCells);

// The parts of the areas in no hidden row and no hidden column, each area
// split into the blocks between hidden lines.
Areas visibleParts(std::span<const Area> areas, const std::set<int>& hiddenRows,
                   const std::set<int>& hiddenColumns);

} // namespace quillet::cells
