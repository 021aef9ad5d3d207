#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include "tests/calc/office_fixture.h"

namespace quillet::calc::test {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using ::testing::ElementsAre;

// Lists the cells in the order host::cells visits them, so a comparison covers the order as well
// as the membership.
std::vector<std::string> addresses(const ComPtr<host::Range>& range) {
    std::vector<std::string> out;
    for (const auto& cell : host::cells(range))
        out.push_back(u8(cell->Address(false)));
    return out;
}

struct FormulaCase {
    const char* typed;
    const char* readBack;
};

class FormulaTest : public CalcTest, public ::testing::WithParamInterface<FormulaCase> {};

// What a cell reads back is what one types to get it back, in the host's
// grammar, whatever Calc keeps.
TEST_P(FormulaTest, ReadsBackAsTheHostWritesIt) {
    // B1 is filled because some of the formulas refer to it.
    put("B1", "x");
    put("B2", GetParam().typed);
    EXPECT_EQ(formula("B2"), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Calc, FormulaTest,
                         ::testing::Values(FormulaCase{"plain text", "plain text"},
                                           FormulaCase{"007", "7"}, FormulaCase{"'007", "'007"},
                                           FormulaCase{"1.5", "1.5"}, FormulaCase{"true", "TRUE"},
                                           FormulaCase{"'TRUE", "'TRUE"}, FormulaCase{"", ""},
                                           FormulaCase{"=concatenate(\"a\",B1,\"x;y\")",
                                                       "=CONCATENATE(\"a\",B1,\"x;y\")"},
                                           FormulaCase{"=SUM(A1:A3)*2", "=SUM(A1:A3)*2"},
                                           FormulaCase{"=Sheet1!B1&\"!\"", "=Sheet1!B1&\"!\""}));

TEST_F(CalcTest, AFormulaIsCalculatedByCalc) {
    put("A1", "2");
    put("A2", "=CONCATENATE(\"n\",A1*3)");
    // A1 * 3 is 6, joined to "n".
    EXPECT_EQ(u8(range("A2")->Text()), "n6");
    EXPECT_TRUE(range("A2")->HasFormula());
    EXPECT_FALSE(range("A1")->HasFormula());
    // A1 is a constant and A2 a formula; a mixed range answers false.
    EXPECT_FALSE(range("A1:A2")->HasFormula());
}

TEST_F(CalcTest, AMalformedFormulaIsRefusedAndChangesNothing) {
    put("A1", "before");
    // The closing parenthesis is missing. The error has to come before the cell is overwritten, so
    // the old text is still there.
    EXPECT_EQ(errorOf([&] { put("A1", "=SUM(1,"); }), host::kFailed);
    EXPECT_EQ(formula("A1"), "before");
}

TEST_F(CalcTest, AProtectedSheetRefusesWritesThatCalcsApiWouldLetThrough) {
    put("A1", "before");
    // Protection is set in Calc, not through the adapter, so ProtectContents has to read the
    // sheet's real state.
    Reference<css::util::XProtectable>(m_sheet->sheet(), UNO_QUERY_THROW)->protect("");
    EXPECT_TRUE(m_sheet->ProtectContents());
    EXPECT_EQ(errorOf([&] { put("A1", "after"); }), host::kSheetProtected);
    Reference<css::util::XProtectable>(m_sheet->sheet(), UNO_QUERY_THROW)->unprotect("");
    EXPECT_FALSE(m_sheet->ProtectContents());
    EXPECT_EQ(formula("A1"), "before");
}

TEST_F(CalcTest, SpecialCellsGivesVisibleConstantsRowByRow) {
    for (const char* cell : {"A1", "B1", "A2", "C1", "C2", "A3", "B3", "C3", "A5"})
        put(cell, "x");
    put("B4", "=1+1");
    // Row 3 hidden.
    const Reference<css::table::XColumnRowRange> lines(m_sheet->sheet(), UNO_QUERY_THROW);
    Reference<css::beans::XPropertySet>(lines->getRows()->getByIndex(2), UNO_QUERY_THROW)
        ->setPropertyValue("IsVisible", css::uno::Any(false));

    const auto constants = range("A1:D5")->SpecialCells(host::xlCellTypeConstants);
    EXPECT_EQ(u8(constants->Address(false)), "$A$1:$C$1,$A$2,$C$2,$A$3:$C$3,$A$5");
    const auto visible = constants->SpecialCells(host::xlCellTypeVisible);
    EXPECT_THAT(addresses(visible), ElementsAre("$A$1", "$B$1", "$C$1", "$A$2", "$C$2", "$A$5"));
    EXPECT_EQ(visible->Count(), 6);
}

struct VisibleCase {
    int hiddenRow;
    const char* areas;
    std::vector<std::string> visible;
};

class VisibleCellsTest : public CalcTest, public ::testing::WithParamInterface<VisibleCase> {};

// Every cell holds a constant, so what is left is what visibility alone
// leaves, in the order a run visits it (the constants come row by row).
TEST_P(VisibleCellsTest, AreThoseOfEachAreaInNoHiddenLine) {
    const VisibleCase& c = GetParam();
    range("A1:E12")->setFormula(u"x");
    const Reference<css::table::XColumnRowRange> lines(m_sheet->sheet(), UNO_QUERY_THROW);
    Reference<css::beans::XPropertySet>(lines->getRows()->getByIndex(c.hiddenRow - 1),
                                        UNO_QUERY_THROW)
        ->setPropertyValue("IsVisible", css::uno::Any(false));
    const auto constants = range(c.areas)->SpecialCells(host::xlCellTypeConstants);
    EXPECT_EQ(addresses(constants->SpecialCells(host::xlCellTypeVisible)), c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    MultiArea, VisibleCellsTest,
    ::testing::Values(VisibleCase{9, "A1,C3", {"$A$1", "$C$3"}},
                      VisibleCase{9, "A1:A2,A4:A5", {"$A$1", "$A$2", "$A$4", "$A$5"}},
                      VisibleCase{7, "A3:B4,C4", {"$A$3", "$B$3", "$A$4", "$B$4", "$C$4"}},
                      VisibleCase{4,
                                  "B3:C5,E1:E12",
                                  {"$E$1", "$E$2", "$B$3", "$C$3", "$E$3", "$B$5", "$C$5", "$E$5",
                                   "$E$6", "$E$7", "$E$8", "$E$9", "$E$10", "$E$11", "$E$12"}}));

TEST_F(CalcTest, SpecialCellsFailures) {
    put("B2", "=1");
    // The only content is a formula, so there is no constant to find; an empty result is an error,
    // not an empty range.
    EXPECT_EQ(errorOf([&] { range("A1:C3")->SpecialCells(host::xlCellTypeConstants); }),
              host::kNoCellsFound);
    EXPECT_EQ(errorOf([&] { range("A1")->SpecialCells(host::xlCellTypeConstants); }),
              host::kNoCellsFound);
    EXPECT_EQ(errorOf([&] { range("A1")->SpecialCells(3); }), host::kFailed);
}

TEST_F(CalcTest, ReadAheadCellsReadTheirWrittenTextBack) {
    put("A1", "one");
    put("A2", "1");
    put("A3", "two");
    const auto cells = range("A1:A3")->SpecialCells(host::xlCellTypeConstants);
    std::vector<std::string> seen;
    for (const auto& cell : host::cells(cells)) {
        seen.push_back(u8(cell->Formula()));
        // Each cell is written while the iteration is still going on, so text fetched in advance
        // must not hide the new value from a later read.
        cell->setFormula(u"'" + cell->Formula());
    }
    EXPECT_THAT(seen, ElementsAre("one", "1", "two"));
    EXPECT_EQ(formula("A1"), "one");
    // The apostrophe is kept where the text would otherwise read as a number. "one" is text
    // anyway, so A1 reads back without it.
    EXPECT_EQ(formula("A2"), "'1");
    EXPECT_EQ(u8(range("A2")->Text()), "1");
}

TEST_F(CalcTest, MergeCellsIsTrueOnlyWhenTheWholeRangeIsMerged) {
    Reference<css::util::XMergeable>(m_sheet->sheet()->getCellRangeByName("B2:C3"), UNO_QUERY_THROW)
        ->merge(true);
    EXPECT_TRUE(range("B2:C3")->MergeCells());
    EXPECT_TRUE(range("C3")->MergeCells());
    EXPECT_FALSE(range("B2:D3")->MergeCells());
    EXPECT_FALSE(range("E5")->MergeCells());
}

TEST_F(CalcTest, AddressCountAndPosition) {
    const auto r = range("B2:C4,E1");
    // The external form repeats the workbook and sheet before each area, quoted because the name
    // contains a space.
    EXPECT_EQ(u8(r->Address(true)), "'[Untitled 1]Sheet1'!$B$2:$C$4,'[Untitled 1]Sheet1'!$E$1");
    // B2:C4 has 3 rows of 2 cells, and E1 makes 7. Row and Column come from the first area.
    EXPECT_EQ(r->Count(), 7);
    EXPECT_EQ(r->Row(), 2);
    EXPECT_EQ(r->Column(), 2);
    // 1,048,576 rows times 16,384 columns, which is more than 32 bits can hold.
    EXPECT_EQ(m_sheet->Cells()->Count(), 17179869184LL);
    EXPECT_EQ(errorOf([&] { m_sheet->Range(u"Sheet9!A1"); }), host::kFailed);
}

TEST_F(CalcTest, SelectionAndActiveCellFollowTheView) {
    select("B2:C5");
    const auto selection = m_app->Selection().as<host::Range>();
    ASSERT_TRUE(selection);
    EXPECT_EQ(u8(selection->Address(false)), "$B$2:$C$5");
    // The active cell of a selected block is its top left cell.
    EXPECT_EQ(u8(m_app->ActiveCell()->Address(false)), "$B$2");
    select("D7");
    EXPECT_EQ(u8(m_app->ActiveCell()->Address(false)), "$D$7");
    EXPECT_EQ(u8(m_app->ActiveSheet()->typeName()), "Worksheet");
    EXPECT_EQ(u8(m_app->ActiveSheet().as<host::Sheet>()->Name()), "Sheet1");
}

TEST_F(CalcTest, ASelectedShapeIsNotARange) {
    // Shapes are created by the document's own factory, then added to the sheet's draw page before
    // they can be selected.
    const Reference<css::lang::XMultiServiceFactory> factory(m_book->model(), UNO_QUERY_THROW);
    const Reference<css::drawing::XShape> shape(
        factory->createInstance("com.sun.star.drawing.RectangleShape"), UNO_QUERY_THROW);
    // Sizes are in hundredths of a millimetre, so this is 20 by 10 mm.
    shape->setSize(css::awt::Size(2000, 1000));
    // Deprecated in Calc's IDL, and still the way to a sheet's shapes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Reference<css::drawing::XDrawPageSupplier>(m_sheet->sheet(), UNO_QUERY_THROW)
        ->getDrawPage()
        ->add(shape);
#pragma GCC diagnostic pop
    Reference<css::view::XSelectionSupplier>(m_book->controller(), UNO_QUERY_THROW)
        ->select(css::uno::Any(shape));
    const auto selection = m_app->Selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(u8(selection->typeName()), "Rectangle");
    EXPECT_FALSE(selection.as<host::Range>());
}

TEST_F(CalcTest, WithoutADocumentThereIsNothingActive) {
    m_app->closeAll();
    // These three answer with null when no document is open, while ActiveCell raises an error.
    EXPECT_FALSE(m_app->ActiveSheet());
    EXPECT_FALSE(m_app->Selection());
    EXPECT_FALSE(m_app->ActiveWorkbook());
    EXPECT_EQ(errorOf([&] { m_app->ActiveCell(); }), host::kObjectNotSet);
    // What was handed out before refuses calls.
    EXPECT_EQ(errorOf([&] { m_sheet->Name(); }), host::kObjectDeleted);
}

TEST_F(CalcTest, ProperIsTheHostsProperOneCodeUnitToOne) {
    EXPECT_EQ(u8(m_app->Proper(u"mcdonald's dog")), "Mcdonald'S Dog");
    // Calc's own PROPER gives "ẞ Ǆ F  Éole".
    EXPECT_EQ(u8(m_app->Proper(u"ß ǅ ﬁ éCOLE")), "ß Ǆ ﬁ École");
}

TEST_F(CalcTest, FindAndReplaceCountCodeUnits) {
    const auto f = m_app->WorksheetFunction();
    // Positions count from 1: the equals sign is 1 and the first quote is 2. A text that is not
    // found is an error rather than 0.
    EXPECT_EQ(f->Find(u"\"", u"=\"ab\"", 1), 2);
    EXPECT_EQ(errorOf([&] { f->Find(u"z", u"abc", 1); }), host::kFailed);
    EXPECT_EQ(u8(f->Replace(u"abc", 2, 1, u"X")), "aXc");
}

TEST_F(CalcTest, CalculationSwitchesCalcsAutomaticCalculation) {
    const Reference<css::sheet::XCalculatable> calc(m_book->model(), UNO_QUERY_THROW);
    m_app->setCalculation(host::xlCalculationManual);
    EXPECT_FALSE(calc->isAutomaticCalculationEnabled());
    // A refused value leaves the earlier mode in force.
    EXPECT_EQ(errorOf([&] { m_app->setCalculation(7); }), host::kFailed);
    EXPECT_EQ(m_app->Calculation(), host::xlCalculationManual);
    m_app->setCalculation(host::xlCalculationAutomatic);
    EXPECT_TRUE(calc->isAutomaticCalculationEnabled());
}

TEST_F(CalcTest, ScreenUpdatingLocksTheControllersOnce) {
    // Calc counts controller locks, so passing on the second call as well would leave the document
    // locked after the single unlock below.
    m_app->setScreenUpdating(false);
    m_app->setScreenUpdating(false);
    EXPECT_TRUE(m_book->model()->hasControllersLocked());
    m_app->setScreenUpdating(true);
    EXPECT_FALSE(m_book->model()->hasControllersLocked());
    EXPECT_TRUE(m_app->ScreenUpdating());
}

TEST_F(CalcTest, ADocumentClosedInCalcKeepsNoSettingFromTheOthers) {
    // A second document is opened first, so one remains after m_book is closed.
    const auto other = m_app->newWorkbook();
    // Closed in Calc's window, behind the adapter's back.
    Reference<css::util::XCloseable>(m_book->model(), UNO_QUERY_THROW)->close(true);
    // The adapter still has to get past the closed document, lock the open one, and later release
    // it.
    m_app->setScreenUpdating(false);
    EXPECT_TRUE(other->model()->hasControllersLocked());
    m_app->setScreenUpdating(true);
    EXPECT_FALSE(other->model()->hasControllersLocked());
    EXPECT_TRUE(m_app->ScreenUpdating());
}

// Keeps addresses instead of ranges, so what was recorded does not change with the document.
class ChangeRecorder final : public host::ApplicationEvents {
public:
    void SheetChange(const ComPtr<host::Sheet>&, const ComPtr<host::Range>& target) override {
        changes.push_back(u8(target->Address(false)));
    }
    void SheetSelectionChange(const ComPtr<host::Sheet>&,
                              const ComPtr<host::Range>& target) override {
        selections.push_back(u8(target->Address(false)));
    }
    std::vector<std::string> changes;
    std::vector<std::string> selections;
};

TEST_F(CalcTest, EventsReachSinksOnlyWhileEnabled) {
    ChangeRecorder recorder;
    m_app->advise(&recorder);
    put("A1", "x");
    select("B2");
    m_app->setEnableEvents(false);
    put("A2", "y");
    select("B3");
    // Events held off are dropped, not delivered later: A2 and B3 never reach the recorder.
    m_app->setEnableEvents(true);
    // The recorder lives on the stack and was advised by address, so it is detached before the
    // test ends.
    m_app->unadvise(&recorder);
    put("A3", "z");
    EXPECT_THAT(recorder.changes, ElementsAre("$A$1"));
    EXPECT_THAT(recorder.selections, ElementsAre("$B$2"));
}

TEST_F(CalcTest, CommandBarsHoldTheFormatMenusButtons) {
    const auto bar = m_app->CommandBars()->Item(u"format");
    EXPECT_EQ(errorOf([&] { m_app->CommandBars()->Item(u"Nowhere"); }), host::kInvalidArgument);
    // FindControl is given the tag, which differs from the caption by the ampersand. Nothing
    // carries that tag until the button is added.
    EXPECT_FALSE(bar->FindControl(u"Quillet"));
    const auto control = bar->Controls()->Add(host::msoControlButton, u"p");
    control->setTag(u"Quillet");
    control->setCaption(u"&Quillet");
    ASSERT_TRUE(bar->FindControl(u"Quillet"));
    EXPECT_EQ(u8(bar->FindControl(u"Quillet")->Caption()), "&Quillet");
    EXPECT_EQ(errorOf([&] { bar->Controls()->Add(4); }), host::kInvalidArgument);
    control->Delete();
    EXPECT_FALSE(bar->FindControl(u"Quillet"));
    // The pointer is still held after Delete, but the control behind it refuses calls.
    EXPECT_EQ(errorOf([&] { control->Caption(); }), host::kObjectDeleted);
}

} // namespace
} // namespace quillet::calc::test

// GoogleTest takes ownership of the environment, so it is not deleted here. Its set-up runs before
// the first test and its tear-down after the last, which is why it is added before RUN_ALL_TESTS.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new quillet::calc::test::SharedOffice);
    return RUN_ALL_TESTS();
}
