#include <gtest/gtest.h>

#include "sheet/user_actions.h"
#include "sheet/window/grid_model.h"
#include "tests/sheet/window/window_fixture.h"

namespace quillet::sheet::test {
namespace {

class GridModelTest : public testing::Test {
protected:
    void SetUp() override {
        app = sheet::Application::create();
        user.emplace(app);
        user->newWorkbook();
        model.setSheet(user->activeWorksheet());
    }
    void TearDown() override {
        model.setSheet({});
        user.reset();
        app->closeAll();
    }
    QString shown(int row, int column, int role = Qt::DisplayRole) {
        return model.index(row - 1, column - 1).data(role).toString();
    }

    ConfigDir config;
    com::ComPtr<sheet::Application> app;
    std::optional<sheet::UserActions> user;
    GridModel model;
};

TEST_F(GridModelTest, AnEmptySheetShowsTheMinimumGrid) {
    EXPECT_EQ(model.rowCount(), GridModel::kMinRows);
    EXPECT_EQ(model.columnCount(), GridModel::kMinColumns);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "A");
    EXPECT_EQ(model.headerData(27, Qt::Horizontal, Qt::DisplayRole).toString(), "AB");
    EXPECT_EQ(model.headerData(4, Qt::Vertical, Qt::DisplayRole).toString(), "5");
}

TEST_F(GridModelTest, TheGridGrowsWithTheUsedRangeNotWithTheSheet) {
    user->typeInto(u"AD1000", u"far");
    model.refresh();
    // Typing moved the active cell below the text; the margin counts from there.
    EXPECT_EQ(model.rowCount(), 1001 + GridModel::kRowMargin);
    EXPECT_EQ(model.columnCount(), 30 + GridModel::kColumnMargin);
    EXPECT_EQ(shown(1000, 30), "far");
    // Selecting the whole sheet does not grow the grid to the sheet's size
    user->selectAll();
    model.refresh();
    // (the active cell is back at A1, so the used range alone decides).
    EXPECT_EQ(model.rowCount(), 1000 + GridModel::kRowMargin);
    EXPECT_EQ(model.columnCount(), 30 + GridModel::kColumnMargin);
    // Near the last row the grid stops at the sheet's edge.
    model.reach({sheet::kMaxRow, sheet::kMaxColumn});
    EXPECT_EQ(model.rowCount(), sheet::kMaxRow);
    EXPECT_EQ(model.columnCount(), sheet::kMaxColumn);
}

struct Shown {
    const char16_t* typed;
    const char* display;
    const char* edit;
    Qt::Alignment horizontal;
};

TEST_F(GridModelTest, CellsShowTheirTextAndEditAsTyped) {
    const Shown cases[] = {
        {u"mcdonald's dog", "mcdonald's dog", "mcdonald's dog", Qt::AlignLeft},
        {u"'007", "007", "'007", Qt::AlignLeft},
        {u"42", "42", "42", Qt::AlignRight},
        {u"true", "TRUE", "TRUE", Qt::AlignHCenter},
        {u"=sum(a1:a3)", "0", "=SUM(A1:A3)", Qt::AlignRight},
    };
    for (const Shown& c : cases) {
        user->typeInto(u"B2", c.typed);
        EXPECT_EQ(shown(2, 2), c.display);
        EXPECT_EQ(shown(2, 2, Qt::EditRole), c.edit);
        const auto align = model.index(1, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, c.horizontal) << c.display;
    }
    EXPECT_EQ(shown(3, 2), "");
}

TEST_F(GridModelTest, WithoutASheetTheTableIsEmpty) {
    model.setSheet({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    model.refresh();
    EXPECT_FALSE(model.index(0, 0).data().isValid());
}

TEST(CellNameTest, NamesCellsAndAreasAsTyped) {
    EXPECT_EQ(cellName({3, 2}), "B3");
    EXPECT_EQ(cellName({1048576, 16384}), "XFD1048576");
    EXPECT_EQ(areaName({2, 2, 2, 2}), "B2");
    EXPECT_EQ(areaName({2, 1, 9, 3}), "A2:C9");
}

} // namespace
} // namespace quillet::sheet::test
