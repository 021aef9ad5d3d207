#include "sheet/navigation.h"

#include "cells/a1.h"
#include "host_fixture.h"

namespace quillet::sheet::test {
namespace {

using quillet::test::u16;
using quillet::test::u8;

// Column B holds B2:B4 and B8; D2 and row 10 hold one cell each; row 6 and
// column C are hidden; E4:F5 is merged.
class NavigationTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        for (const char* cell : {"B2", "B3", "B4", "B8", "D2", "A10"})
            range(u16(cell))->setFormula(u"x");
        user->hideRows(u"6:6");
        user->hideColumns(u"C:C");
        user->merge(u"E4:F5");
        sheet = user->activeWorksheet();
    }
    static CellPos at(const char* name) {
        const auto cell = formula::parseCell(u16(name));
        return {cell->row, cell->column};
    }
    static std::string name(CellPos p) { return u8(formula::formatCell({p.row, p.column})); }
    ComPtr<Worksheet> sheet;
};

struct Move {
    const char* from;
    int rows;
    int columns;
    const char* to;
};

TEST_F(NavigationTest, AnArrowStepsOverHiddenLinesAndOutOfMergedBlocks) {
    const Move moves[] = {
        {"B2", 1, 0, "B3"},  {"B5", 1, 0, "B7"}, // row 6 is hidden
        {"B7", -1, 0, "B5"}, {"B1", 0, 1, "D1"}, // so is column C
        {"E4", 0, 1, "G4"},                      // out of the merged block, not into it again
        {"F5", -1, 0, "F3"}, {"E4", 1, 0, "E7"}, // past the block, and past hidden row 6
        {"A1", -1, 0, "A1"},                     // the sheet's edge
        {"A1", 0, -1, "A1"}, {"XFD1048576", 1, 1, "XFD1048576"},
        {"B2", 3, 0, "B5"}, // three presses
    };
    for (const Move& m : moves) {
        EXPECT_EQ(name(stepFrom(*sheet, at(m.from), m.rows, m.columns)), m.to)
            << m.from << " by " << m.rows << "," << m.columns;
    }
}

TEST_F(NavigationTest, CtrlArrowGoesToTheEdgeOfTheData) {
    const Move moves[] = {
        {"B2", 1, 0, "B4"},       // along the run to its last cell
        {"B4", 1, 0, "B8"},       // over the gap to the next filled cell
        {"B8", 1, 0, "B1048576"}, // nothing below: the sheet's edge
        {"B8", -1, 0, "B4"},      {"B2", -1, 0, "B1"},
        {"A2", 0, 1, "B2"},       {"B2", 0, 1, "D2"},    // a hidden column is no gap in the data
        {"D2", 0, 1, "XFD2"},     {"A20", -1, 0, "A10"}, // from below the used range
        {"H3", 0, -1, "B3"},                             // from right of it
        {"A1", -1, 0, "A1"},      {"B1048576", 1, 0, "B1048576"},
    };
    for (const Move& m : moves)
        EXPECT_EQ(name(edgeOfData(*sheet, at(m.from), m.rows, m.columns)), m.to)
            << m.from << " by " << m.rows << "," << m.columns;
}

TEST_F(NavigationTest, OnAnEmptySheetCtrlArrowGoesToTheSheetsEdge) {
    user->addWorksheet();
    user->activateSheet(u"Sheet2");
    const auto empty = user->activeWorksheet();
    EXPECT_EQ(name(edgeOfData(*empty, at("C3"), 1, 0)), "C1048576");
    EXPECT_EQ(name(edgeOfData(*empty, at("C3"), 0, 1)), "XFD3");
    EXPECT_EQ(name(edgeOfData(*empty, at("C3"), -1, 0)), "C1");
    EXPECT_EQ(name(edgeOfData(*empty, at("C3"), 0, -1)), "A3");
}

} // namespace
} // namespace quillet::sheet::test
