#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sheet/packed_cells.h"

namespace quillet::sheet {
namespace {

using formula::CellContent;
using formula::ErrorValue;

using Kept = std::vector<std::pair<CellPos, CellContent>>;

Kept contentsOf(const PackedCells& cells) {
    Kept out;
    cells.forEach([&](CellPos p, const CellContent& c) { out.emplace_back(p, c); });
    return out;
}

// Every kind a cell holds, texts of one byte a unit, of two, and long ones
// (kept whole): each reads back as it was added, in the order added.
TEST(PackedCells, EveryKindOfContentReadsBackAsAdded) {
    const std::u16string longText(300, u'x');
    const std::u16string longWide = std::u16string(299, u'y') + u"\u0416";
    const std::vector<CellContent> contents = {
        CellContent(),
        CellContent::number(-2.5),
        CellContent::number(1e300),
        CellContent::boolean(true),
        CellContent::boolean(false),
        CellContent::error(ErrorValue::Div0),
        CellContent::error(ErrorValue::NA),
        CellContent::text(u"plain ascii"),
        CellContent::text(u"caf\u00e9 \u00ff"),               // Latin-1: a byte a unit
        CellContent::text(u"\u0416\u0438\u0432\u043e\u0439"), // two bytes a unit
        CellContent::text(u"lone \xd800 surrogate"),
        CellContent::text(std::u16string(127, u'a')), // counts of one and two bytes
        CellContent::text(std::u16string(128, u'b')),
        CellContent::text(std::u16string(256, u'c')), // the longest packed
        CellContent::text(longText),
        CellContent::text(longWide),
        CellContent::formula(u"=SUM(A1:B2)"),
        CellContent::formula(u"=\"\u0416\"&A1"),
        CellContent::formula(u"=" + longText),
    };
    PackedCells cells;
    Kept expected;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // Far apart, so that each is a position record of its own.
        const CellPos p{1 + int(i) * 3, 1 + int(i) * 7};
        cells.add(p, contents[i]);
        expected.emplace_back(p, contents[i]);
    }
    EXPECT_EQ(cells.size(), contents.size());
    EXPECT_EQ(contentsOf(cells), expected);
}

// Enough cells to fill many chunks, in the shapes a run writes: rows of a
// range, a column, a range with holes (cells a run left as they were).
TEST(PackedCells, CellsOfRangesReadBackInOrderAcrossChunks) {
    struct Shape {
        const char* name;
        std::vector<CellPos> cells;
    };
    std::vector<Shape> shapes(3);
    shapes[0].name = "rows of ten";
    shapes[1].name = "one column";
    shapes[2].name = "a range with holes";
    for (int r = 1; r <= 3000; ++r)
        for (int c = 3; c <= 12; ++c) {
            shapes[0].cells.push_back({r, c});
            if ((r * 7 + c) % 5 != 0)
                shapes[2].cells.push_back({r, c});
        }
    for (int r = 5; r <= 20000; ++r)
        shapes[1].cells.push_back({r, 2});
    for (const Shape& shape : shapes) {
        PackedCells cells;
        Kept expected;
        for (const CellPos& p : shape.cells) {
            const CellContent c = CellContent::text(u"cell " + std::u16string(1 + p.row % 9, u'q'));
            cells.add(p, c);
            expected.emplace_back(p, c);
        }
        EXPECT_TRUE(cells.inCellOrder()) << shape.name;
        EXPECT_EQ(contentsOf(cells), expected) << shape.name;
    }
}

// A cell added again keeps its first content, whatever the order cells come
// in: row-major (searched in the runs, rectangles of whole rows among them)
// or not (an index is made).
TEST(PackedCells, ACellKeepsTheFirstContentAddedInAnyOrder) {
    std::mt19937 random(5);
    const CellContent later = CellContent::text(u"later");
    for (const bool ordered : {true, false}) {
        std::vector<CellPos> order;
        for (int r = 1; r <= 60; ++r)
            for (int c = 1; c <= 40; ++c)
                order.push_back({r, c});
        if (!ordered)
            std::shuffle(order.begin(), order.end(), random);
        PackedCells cells;
        std::map<CellPos, CellContent> first;
        std::vector<CellPos> keptSoFar;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const CellPos p = order[i];
            if (p.row % 4 != 0 || random() % 2 == 0) {
                const CellContent c = CellContent::number(double(i));
                const bool isNew = first.emplace(p, c).second;
                EXPECT_EQ(cells.tryAdd(p, c), isNew);
                if (isNew)
                    keptSoFar.push_back(p);
            }
            if (!keptSoFar.empty()) {
                const CellPos again = keptSoFar[random() % keptSoFar.size()];
                EXPECT_FALSE(cells.tryAdd(again, later)) << again.row << "," << again.column;
            }
            if (!ordered) {
                const CellPos any = order[random() % (i + 1)];
                EXPECT_EQ(cells.tryAdd(any, later), first.emplace(any, later).second);
            }
        }
        EXPECT_EQ(cells.inCellOrder(), ordered);
        const Kept kept = contentsOf(cells);
        ASSERT_EQ(kept.size(), first.size()) << ordered;
        for (const auto& [p, c] : kept)
            EXPECT_EQ(c, first.at(p)) << p.row << "," << p.column;
    }
}

} // namespace
} // namespace quillet::sheet
