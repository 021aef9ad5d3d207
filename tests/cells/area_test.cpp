#include "cells/area.h"

#include <gtest/gtest.h>

namespace quillet::cells {
namespace {

TEST(Coalesce, KeepsRowMajorOrderAndJoinsColumnsAndBlocks) {
    // B2:B4 is one column; row 6 has two runs; D8:E9 is a block.
    const std::vector<CellPos> cells{{2, 2}, {3, 2}, {4, 2}, {6, 1}, {6, 2},
                                     {6, 4}, {8, 4}, {8, 5}, {9, 4}, {9, 5}};
    const Areas expected{{2, 2, 4, 2}, {6, 1, 6, 2}, {6, 4, 6, 4}, {8, 4, 9, 5}};
    EXPECT_EQ(coalesce(cells), expected);
    EXPECT_EQ(countCells(coalesce(cells)), std::int64_t(cells.size()));
}

TEST(Coalesce, DoesNotJoinAcrossAGapOrIntoARowWithSeveralRuns) {
    const std::vector<CellPos> cells{{1, 1}, {3, 1}, {4, 1}, {4, 3}};
    const Areas expected{{1, 1, 1, 1}, {3, 1, 3, 1}, {4, 1, 4, 1}, {4, 3, 4, 3}};
    EXPECT_EQ(coalesce(cells), expected);
    EXPECT_TRUE(coalesce({}).empty());
}

TEST(VisibleParts, SplitsAroundHiddenLines) {
    const Areas areas{{1, 1, 5, 3}};
    const Areas expected{{1, 1, 1, 1}, {1, 3, 1, 3}, {4, 1, 5, 1}, {4, 3, 5, 3}};
    EXPECT_EQ(visibleParts(areas, {2, 3, 9}, {2}), expected);
    EXPECT_EQ(visibleParts(areas, {}, {}), areas);
    EXPECT_TRUE(visibleParts(areas, {1, 2, 3, 4, 5}, {}).empty());
}

TEST(VisibleParts, WholeSheetWithHiddenEdges) {
    const Areas parts = visibleParts(Areas{Area::wholeSheet()}, {1, kMaxRow}, {kMaxColumn});
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], (Area{2, 1, kMaxRow - 1, kMaxColumn - 1}));
    EXPECT_EQ(Area::wholeSheet().count(), 17179869184);
}

} // namespace
} // namespace quillet::cells
