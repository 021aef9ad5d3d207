/*
 * Tests the spreadsheet host's object model: active sheet, selection and cell, run settings,
 * worksheet functions, names and addresses, and what becomes of objects after their workbook
 * closes. Many tests change state through user, as a person at the window would, and read the
 * outcome through happ. Calls that must fail are wrapped in errorNumber, and its result is
 * compared with the host's error constants. Find and Replace run from tables in which a special
 * expected value marks the rows that must fail. The tests count on HostTest to begin with a
 * workbook Book1 whose active sheet is Sheet1.
 */
#include "host_fixture.h"

namespace quillet::sheet::test {
namespace {

using ApplicationTest = HostTest;

TEST_F(ApplicationTest, ActiveSheetReportsItsTypeName) {
    ASSERT_TRUE(happ->ActiveSheet());
    EXPECT_EQ(happ->ActiveSheet()->typeName(), u"Worksheet");
    EXPECT_EQ(happ->ActiveSheet()->Name(), u"Sheet1");
    user->addChartSheet();
    ASSERT_TRUE(happ->ActiveSheet());
    EXPECT_EQ(happ->ActiveSheet()->typeName(), u"Chart");
    EXPECT_EQ(happ->ActiveSheet()->Name(), u"Chart1");
    // Asking for an interface the object lacks gives an empty pointer, not an error, so callers
    // can use it to tell a chart from a worksheet.
    EXPECT_FALSE(happ->ActiveSheet().as<host::Worksheet>());
    EXPECT_TRUE(happ->ActiveSheet().as<host::Chart>());
}

TEST_F(ApplicationTest, SelectionOfCellsSupportsRangeOfShapeOrChartDoesNot) {
    user->select(u"B2:C3");
    auto selection = happ->Selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->typeName(), u"Range");
    ASSERT_TRUE(selection.as<host::Range>());
    EXPECT_EQ(selection.as<host::Range>()->Address(false), u"$B$2:$C$3");

    auto shape = user->addShape(u"Rectangle");
    // Adding the shape also selected it, so the selection is fetched anew.
    selection = happ->Selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->typeName(), u"Rectangle");
    EXPECT_FALSE(selection.as<host::Range>());
    EXPECT_EQ(selection.as<host::DrawingObject>()->Name(), u"Rectangle 1");
    // Selecting a shape leaves the active cell where it was.
    EXPECT_EQ(happ->ActiveCell()->Address(false), u"$B$2");

    user->addChartSheet();
    EXPECT_FALSE(happ->Selection().as<host::Range>());
}

TEST_F(ApplicationTest, NoWorkbookMeansEmptySheetAndSelectionAndActiveCellThrows) {
    user->closeWorkbook(book);
    EXPECT_FALSE(happ->ActiveSheet());
    EXPECT_FALSE(happ->Selection());
    EXPECT_FALSE(happ->ActiveWorkbook());
    // Sheet, selection and workbook come back empty, but the active cell has no empty answer and
    // raises an error.
    EXPECT_EQ(errorNumber([&] { happ->ActiveCell(); }), host::kObjectNotSet);
}

TEST_F(ApplicationTest, ActiveCellThrowsOnAChartSheetAndFollowsTheSelectionOnAWorksheet) {
    // The active cell is given apart from the range and is not its first cell, so an answer taken
    // from the range's corner would show as C3.
    user->select(u"C3:D9", u"D4");
    EXPECT_EQ(happ->ActiveCell()->Address(true), u"[Book1]Sheet1!$D$4");
    user->addChartSheet();
    EXPECT_EQ(errorNumber([&] { happ->ActiveCell(); }), host::kObjectNotSet);
}

TEST_F(ApplicationTest, RunSettingsAreRealState) {
    EXPECT_TRUE(happ->ScreenUpdating());
    EXPECT_TRUE(happ->EnableEvents());
    EXPECT_EQ(happ->Calculation(), host::xlCalculationAutomatic);
    happ->setScreenUpdating(false);
    happ->setEnableEvents(false);
    happ->setCalculation(host::xlCalculationManual);
    EXPECT_FALSE(happ->ScreenUpdating());
    EXPECT_FALSE(happ->EnableEvents());
    // The plain numbers here and below pin the values of the constants, which callers may pass as
    // literals.
    EXPECT_EQ(happ->Calculation(), -4135);
    happ->setCalculation(-4105);
    EXPECT_EQ(happ->Calculation(), host::xlCalculationAutomatic);
}

TEST_F(ApplicationTest, CalculationRefusesOtherValuesAndKeepsTheMode) {
    happ->setCalculation(host::xlCalculationManual);
    // The list holds small numbers, direct neighbours of the two valid values, and 4135 without
    // its sign.
    for (std::int32_t bad : {0, 1, 2, -4104, -4136, 4135}) {
        EXPECT_EQ(errorNumber([&] { happ->setCalculation(bad); }), host::kFailed) << bad;
        // Manual is not the starting mode, so a refused call that reset the setting would be
        // noticed.
        EXPECT_EQ(happ->Calculation(), host::xlCalculationManual) << bad;
    }
}

TEST_F(ApplicationTest, ProperCapitalisesWords) {
    // A letter is raised when it follows anything but a letter, the apostrophe included, which
    // gives 'S. The others are lowered, so SMITH becomes Smith.
    EXPECT_EQ(happ->Proper(u"mcdonald's o'neil-SMITH"), u"Mcdonald'S O'Neil-Smith");
}

struct FindCase {
    const char16_t* find;
    const char16_t* within;
    double start;
    double expected; // 0: the call fails
};

class FindTest : public HostTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindTest, FindsOrFails) {
    const FindCase& c = GetParam();
    auto wf = happ->WorksheetFunction();
    // Positions count from 1, so 0 is free to mark a failure.
    if (c.expected == 0) {
        EXPECT_EQ(errorNumber([&] { wf->Find(c.find, c.within, c.start); }), host::kFailed);
    } else {
        EXPECT_EQ(wf->Find(c.find, c.within, c.start), c.expected);
    }
}

// In the first row the quote follows "=CONCAT(", eight characters, so it is found at 9. The third
// row starts at 3 and still answers 4, because the position counts from the beginning of the text
// and not from the start. An empty search text is found at the start itself, here 2. A start of 0
// fails even though the letter is there.
INSTANTIATE_TEST_SUITE_P(Table, FindTest,
                         testing::Values(FindCase{u"\"", u"=CONCAT(\"a \",A1)", 1, 9},
                                         FindCase{u"\"", u"=\"x\"&\"y\"", 1, 2},
                                         FindCase{u"\"", u"=\"x\"&\"y\"", 3, 4},
                                         FindCase{u"\"", u"=SUM(A1:A3)", 1, 0},
                                         FindCase{u"a", u"A", 1, 0}, // case-sensitive
                                         FindCase{u"bc", u"abc", 1, 2}, FindCase{u"", u"abc", 2, 2},
                                         FindCase{u"c", u"abc", 4, 0}, FindCase{u"a", u"abc", 0, 0},
                                         FindCase{u"a", u"", 1, 0}));

struct ReplaceCase {
    const char16_t* text;
    double start;
    double count;
    const char16_t* with;
    const char16_t* expected; // null: the call fails
};

class ReplaceTest : public HostTest, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, Replaces) {
    const ReplaceCase& c = GetParam();
    auto wf = happ->WorksheetFunction();
    if (!c.expected) {
        EXPECT_EQ(errorNumber([&] { wf->Replace(c.text, c.start, c.count, c.with); }),
                  host::kFailed);
    } else {
        EXPECT_EQ(wf->Replace(c.text, c.start, c.count, c.with), c.expected);
    }
}

// In the first row character 3 is the h behind the equals sign and the quote. A count of 9 from
// position 2 cuts only what is there, leaving "a-". Start 2.9 and count 1.9 act as 2 and 1, so
// just the b is replaced. A start below 1 or a negative count fails.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceTest,
    testing::Values(ReplaceCase{u"=\"hello\"", 3, 1, u"H", u"=\"Hello\""},
                    ReplaceCase{u"abc", 1, 1, u"X", u"Xbc"}, ReplaceCase{u"abc", 3, 1, u"", u"ab"},
                    ReplaceCase{u"abc", 4, 1, u"", u"abc"},   // past the end: nothing to cut
                    ReplaceCase{u"abc", 9, 1, u"Z", u"abcZ"}, // past the end appends
                    ReplaceCase{u"abc", 2, 9, u"-", u"a-"},
                    ReplaceCase{u"abc", 2.9, 1.9, u"-", u"a-c"}, // fractions truncated
                    ReplaceCase{u"abc", 0, 1, u"-", nullptr},
                    ReplaceCase{u"abc", 1, -1, u"-", nullptr}));

TEST_F(ApplicationTest, CommandBarsByNameAndUnknownNameFails) {
    auto bars = happ->CommandBars();
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->Item(u"Format")->Name(), u"Format");
    // The lookup ignores case, and the bar still reports its own spelling.
    EXPECT_EQ(bars->Item(u"format")->Name(), u"Format");
    std::u16string description;
    EXPECT_EQ(errorNumber([&] { bars->Item(u"Nope"); }, &description), host::kInvalidArgument);
    EXPECT_EQ(description, u"Invalid procedure call or argument");
}

TEST_F(ApplicationTest, NewWorkbooksAreNumberedAndClosingActivatesAnother) {
    auto second = user->newWorkbook();
    EXPECT_EQ(second->Name(), u"Book2");
    EXPECT_EQ(happ->ActiveWorkbook()->Name(), u"Book2");
    EXPECT_EQ(happ->ActiveWindow()->Caption(), u"Book2");
    user->closeWorkbook(second);
    EXPECT_EQ(happ->ActiveWorkbook()->Name(), u"Book1");
    EXPECT_EQ(user->newWorkbook()->Name(), u"Book3"); // names are not reused
}

TEST_F(ApplicationTest, OpenedWorkbookKeepsItsNamesAndAddressesQuoteThem) {
    auto opened = app->openWorkbook(u"My Book.xlsx", u"My Sheet");
    opened->addWorksheet(u"It's");
    // Sheet names that differ only in case count as the same, so this clashes with My Sheet.
    EXPECT_EQ(errorNumber([&] { opened->addWorksheet(u"my sheet"); }), host::kFailed);
    EXPECT_EQ(happ->ActiveWorkbook()->Name(), u"My Book.xlsx");
    user->activeWorksheet()->loadCell({3, 2}, formula::CellContent::text(u"007"));
    // My Sheet is still the active sheet after It's was added. The spaces in the names call for
    // the quotes, which enclose workbook and sheet together.
    EXPECT_EQ(range(u"B3")->Address(true), u"'[My Book.xlsx]My Sheet'!$B$3");
    // The apostrophe marks the content as text; typed back without it, 007 would be read as a
    // number.
    EXPECT_EQ(range(u"B3")->Formula(), u"'007");
    user->activateSheet(u"it's");
    // An apostrophe inside the quoted part is doubled.
    EXPECT_EQ(range(u"A1")->Address(true), u"'[My Book.xlsx]It''s'!$A$1");
    // Saved under another name, its addresses say so at once.
    opened->rename(u"Plain.xlsx");
    // Plain.xlsx alone would need no quotes; the sheet's name keeps them.
    EXPECT_EQ(range(u"A1")->Address(true), u"'[Plain.xlsx]It''s'!$A$1");
    user->activateSheet(u"My Sheet");
    EXPECT_EQ(range(u"A1")->Address(true), u"'[Plain.xlsx]My Sheet'!$A$1");
}

TEST_F(ApplicationTest, ObjectsOfAClosedWorkbookThrowInsteadOfDangling) {
    user->typeInto(u"A1", u"x");
    // These objects are fetched before the workbook closes, and the held pointers outlive it.
    auto cell = range(u"A1");
    auto sheet = activeWorksheet();
    auto window = happ->ActiveWindow();
    user->closeWorkbook(book);
    // The fixture's own pointer is cleared too, as its workbook has been closed.
    book = nullptr;
    EXPECT_EQ(errorNumber([&] { cell->Formula(); }), host::kObjectDeleted);
    EXPECT_EQ(errorNumber([&] { cell->setFormula(u"y"); }), host::kObjectDeleted);
    EXPECT_EQ(errorNumber([&] { sheet->Name(); }), host::kObjectDeleted);
    // The window differs from cell and sheet: it answers with an empty workbook and does not
    // throw.
    EXPECT_FALSE(window->Workbook());
}

TEST_F(ApplicationTest, EveryObjectAnswersQueryInterfaceForItsInterfacesOnly) {
    EXPECT_TRUE(happ.as<host::Dispatch>());
    EXPECT_TRUE(happ.as<com::IUnknown>());
    EXPECT_FALSE(happ.as<host::Range>());
    auto sheet = happ->ActiveSheet();
    EXPECT_TRUE(sheet.as<host::Sheet>());
    // A worksheet contains ranges but is not one itself, so the request comes back empty.
    EXPECT_FALSE(sheet.as<host::Range>());
    EXPECT_EQ(happ->WorksheetFunction()->typeName(), u"WorksheetFunction");
    EXPECT_EQ(happ->CommandBars()->typeName(), u"CommandBars");
    EXPECT_EQ(happ->typeName(), u"Application");
}

} // namespace
} // namespace quillet::sheet::test
