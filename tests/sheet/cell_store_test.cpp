#include <gtest/gtest.h>

#include <map>
#include <random>

#include "sheet/cell_store.h"

namespace quillet::sheet {
namespace {

using Reference = std::map<CellPos, int>;

std::vector<std::pair<CellPos, int>> contentsOf(const RowTable<int>& table) {
    std::vector<std::pair<CellPos, int>> out;
    for (const auto& [pos, value] : table)
        out.emplace_back(pos, value);
    return out;
}

// Random writes and erasures, clustered so that rows fill, empty and come
// back, across block boundaries and at the sheet's last row: the table must
// read as an ordered map does after each of them.
TEST(RowTable, ReadsAsAnOrderedMapThroughRandomWritesAndErasures) {
    std::mt19937 random(17);
    const int rows[] = {1, 2, 127, 128, 129, 130, 256, 1000, kMaxRow - 1, kMaxRow};
    RowTable<int> table;
    Reference reference;
    for (int step = 0; step < 20000; ++step) {
        const CellPos p{rows[random() % std::size(rows)], 1 + int(random() % 12) * 3};
        if (random() % 3 == 0) {
            EXPECT_EQ(table.erase(p), reference.erase(p) == 1);
        } else {
            const int value = int(random() % 1000);
            table.set(p, value);
            reference[p] = value;
        }
        if (step % 997 != 0)
            continue;
        ASSERT_EQ(table.size(), reference.size());
        ASSERT_EQ(contentsOf(table),
                  (std::vector<std::pair<CellPos, int>>(reference.begin(), reference.end())));
        for (int probe = 0; probe < 50; ++probe) {
            const CellPos q{rows[random() % std::size(rows)] + int(random() % 3) - 1,
                            int(random() % 40)};
            const auto want = reference.lower_bound(q);
            const auto got = table.lower_bound(q);
            if (want == reference.end()) {
                EXPECT_TRUE(got == table.end());
            } else {
                ASSERT_FALSE(got == table.end());
                EXPECT_EQ(got->first, want->first);
                EXPECT_EQ(got->second, want->second);
            }
            const int* found = table.find(q);
            const auto it = reference.find(q);
            EXPECT_EQ(found != nullptr, it != reference.end());
            if (found && it != reference.end()) {
                EXPECT_EQ(*found, it->second);
            }
        }
    }
    // What an area holds, and the bounds of everything.
    const Area area{127, 4, 1000, 19};
    std::vector<std::pair<CellPos, int>> inArea, want;
    table.forEachIn(area, [&](CellPos p, int v) { inArea.emplace_back(p, v); });
    Area bounds{kMaxRow + 1, kMaxColumn + 1, 0, 0};
    for (const auto& [p, v] : reference) {
        if (area.contains(p))
            want.emplace_back(p, v);
        bounds = {std::min(bounds.top, p.row), std::min(bounds.left, p.column),
                  std::max(bounds.bottom, p.row), std::max(bounds.right, p.column)};
    }
    EXPECT_EQ(inArea, want);
    EXPECT_EQ(table.bounds(), bounds);
    // Erasing everything lets go of every block.
    for (const auto& [p, v] : reference)
        table.erase(p);
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(table.begin() == table.end());
    // Only the index of blocks stays: a pointer for each 128 rows.
    EXPECT_LE(table.bytes(), sizeof(RowTable<int>) + std::size_t(kMaxRow / 128) * sizeof(void*));
}

TEST(RowTable, TryEmplaceKeepsTheFirstValue) {
    RowTable<int> table;
    EXPECT_TRUE(table.tryEmplace({3, 3}, 1));
    EXPECT_FALSE(table.tryEmplace({3, 3}, 2));
    EXPECT_EQ(*table.find({3, 3}), 1);
}

} // namespace
} // namespace quillet::sheet
