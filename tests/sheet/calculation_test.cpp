#include "host_fixture.h"

#include "cells/a1.h"
#include "sheet/calculation.h"

#include <algorithm>
#include <utility>

namespace quillet::sheet::test {
namespace {

using formula::CellContent;

// A name that does not parse fails the test but does not stop it: the caller goes on with a
// default position.
CellPos at(std::u16string_view cell) {
    const auto ref = formula::parseCell(cell);
    EXPECT_TRUE(ref.has_value()) << quillet::test::u8(cell);
    return ref ? CellPos{ref->row, ref->column} : CellPos{};
}

// Remembers every cell the model says changed.
class ChangeLog : public ModelObserver {
public:
    // Only the sheet's address is kept, to be compared later, so an entry does not keep its sheet
    // alive.
    void cellsChanged(Worksheet& sheet, const Areas& areas) override {
        for (const Area& a : areas)
            changed.push_back({&sheet, a});
    }
    // Sheet and position must match in the same entry. C3 changing on one sheet does not count as
    // C3 changing on another.
    bool saw(const Worksheet& sheet, CellPos p) const {
        return std::any_of(changed.begin(), changed.end(), [&](const auto& entry) {
            return entry.first == &sheet && entry.second.contains(p);
        });
    }
    std::vector<std::pair<const Worksheet*, Area>> changed;
};

class CalculationTest : public HostTest {
protected:
    Worksheet& first() { return *book->sheets().front().worksheet; }
    // The text is taken as typed input: a leading equals sign makes a formula, and an empty text
    // clears the cell.
    void write(Worksheet& sheet, std::u16string_view cell, std::u16string_view text) {
        sheet.writeCells({Area::cell(at(cell))}, text);
    }
    void write(std::u16string_view cell, std::u16string_view text) { write(first(), cell, text); }
    // Gives the displayed result, so a formula cell yields its value here and its source text
    // through Formula().
    std::u16string shown(Worksheet& sheet, std::u16string_view cell) {
        return sheet.shownText(at(cell));
    }
    std::u16string shown(std::u16string_view cell) { return shown(first(), cell); }
    Calculator& calculator() { return app->calculator(); }
    // The mode is set through the host's object model, while calculator() looks at the model
    // behind it, so these tests cover the link between the two.
    void setManual() { happ->setCalculation(host::xlCalculationManual); }
    void setAutomatic() { happ->setCalculation(host::xlCalculationAutomatic); }
};

struct ShownCase {
    const char* formula;
    const char* shown;
};

class ShownValueTest : public CalculationTest, public testing::WithParamInterface<ShownCase> {};

// Every case starts from the same two inputs, the number 4 in A1 and a text in A2, so =A1*2+1
// gives 4*2+1 = 9.
TEST_P(ShownValueTest, AFormulaShowsItsValueAndKeepsItsText) {
    write(u"A1", u"4");
    write(u"A2", u"x y");
    write(u"B1", quillet::test::u16(GetParam().formula));
    EXPECT_EQ(shown(u"B1"), quillet::test::u16(GetParam().shown));
    // The formula bar's text stays the formula.
    EXPECT_EQ(range(u"B1")->Formula(), quillet::test::u16(GetParam().formula));
}

// An empty cell reads as 0 (A9), and SUM over column A skips the text in A2 and gives 4. The
// PROPER case has letters outside ASCII, which must change case as well.
INSTANTIATE_TEST_SUITE_P(
    Values, ShownValueTest,
    testing::Values(ShownCase{"=A1*2+1", "9"}, ShownCase{"=A1/0", "#DIV/0!"},
                    ShownCase{"=A2&\"!\"", "x y!"}, ShownCase{"=UPPER(A2)", "X Y"},
                    ShownCase{"=PROPER(\"\xC3\xA9t\xC3\xA9 ok\")", "\xC3\x89t\xC3\xA9 Ok"},
                    ShownCase{"=A1>3", "TRUE"}, ShownCase{"=A9", "0"}, ShownCase{"=SUM(A:A)", "4"},
                    ShownCase{"=LEN(A2)", "3"}));

// The order matters as much as the choice of cells: A1:B2 must join as "abde", row after row, and
// not as "adbe". B3 is the one empty cell, so COUNTA(B1:C3) finds 5 of 6.
TEST_F(CalculationTest, RangesReadOnlyTheirOwnCellsRowByRow) {
    const char16_t* grid[3][4] = {
        {u"a", u"b", u"c", u"1"}, {u"d", u"e", u"f", u"2"}, {u"g", u"", u"h", u"3"}};
    // The grid counts from 0 and the sheet from 1, hence the added ones.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            first().writeCells({Area::cell({r + 1, c + 1})}, grid[r][c]);
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"=CONCAT(A1:B2)", u"abde"}, {u"=CONCAT(B:C)", u"bcefh"},  {u"=CONCAT(2:2)", u"def2"},
        {u"=COUNTA(B1:C3)", u"5"},    {u"=SUM(D:D)", u"6"},         {u"=CONCAT(A2:C3)", u"defgh"},
        {u"=COUNT(A1:D3)", u"3"},     {u"=CONCAT(C2:XFD2)", u"f2"},
    };
    for (const auto& [formula, expected] : cases) {
        // F9 lies outside rows 1 to 3 and columns A to D, so none of the whole-row or whole-column
        // references takes in the formula's own cell and becomes circular.
        write(u"F9", formula);
        EXPECT_EQ(shown(u"F9"), expected) << quillet::test::u8(formula);
    }
}

TEST_F(CalculationTest, ChangingAPrecedentUpdatesItsDependantsAlongAChain) {
    write(u"A1", u"1");
    write(u"B1", u"=A1+1");
    write(u"C1", u"=B1*10");
    // D1 reads A1 directly and also through B1 and C1, so it must be calculated after both: 1 + 2
    // + 20 = 23. Once A1 is 5 it is 5 + 6 + 60 = 71.
    write(u"D1", u"=SUM(A1:C1)");
    EXPECT_EQ(shown(u"D1"), u"23");
    write(u"A1", u"5");
    EXPECT_EQ(shown(u"B1"), u"6");
    EXPECT_EQ(shown(u"C1"), u"60");
    EXPECT_EQ(shown(u"D1"), u"71");
    // Writing a formula over a precedent: its readers follow it too.
    write(u"B1", u"=A1*3");
    // B1 is now 5*3 = 15, which makes C1 150 and D1 5 + 15 + 150 = 170.
    EXPECT_EQ(shown(u"C1"), u"150");
    EXPECT_EQ(shown(u"D1"), u"170");
    // And clearing it.
    write(u"B1", u"");
    EXPECT_EQ(shown(u"C1"), u"0");
    EXPECT_EQ(shown(u"D1"), u"5");
}

TEST_F(CalculationTest, FormulasReadOtherSheetsAndFollowTheirChanges) {
    auto other = book->addWorksheet(u"Data Sheet");
    write(*other, u"B2", u"10");
    // The sheet name is written in another case than the sheet's own and must still find it.
    write(u"A1", u"='data sheet'!B2*2");
    write(u"A2", u"=SUM('Data Sheet'!B1:B3)+A1");
    // The chain crosses sheets twice: B2 on the second sheet feeds A1 and A2 on the first, and A2
    // feeds C1 back on the second.
    write(*other, u"C1", u"=Sheet1!A2+1");
    EXPECT_EQ(shown(u"A1"), u"20");
    EXPECT_EQ(shown(u"A2"), u"30");
    EXPECT_EQ(shown(*other, u"C1"), u"31");
    // B3 was empty, but it lies in the range that A2 sums, so filling it must reach A2: 10 + 7 +
    // 20 = 37. A1 reads B2 alone and stays at 20.
    write(*other, u"B3", u"7");
    EXPECT_EQ(shown(u"A1"), u"20");
    EXPECT_EQ(shown(u"A2"), u"37");
    EXPECT_EQ(shown(*other, u"C1"), u"38");
    write(u"A1", u"0");
    EXPECT_EQ(shown(u"A2"), u"17");
    EXPECT_EQ(shown(*other, u"C1"), u"18");
}

TEST_F(CalculationTest, AReferenceToAMissingOrRemovedSheetIsRef) {
    auto other = book->addWorksheet(u"Gone");
    write(*other, u"A1", u"3");
    write(u"A1", u"=Gone!A1+1");
    write(u"A2", u"=Nowhere!A1");
    EXPECT_EQ(shown(u"A1"), u"4");
    EXPECT_EQ(shown(u"A2"), u"#REF!");
    // Sheets are counted from 0 here, so 1 is the added sheet. A1 had a good value before, and the
    // removal itself must make its reader calculate again.
    book->removeSheet(1);
    EXPECT_EQ(shown(u"A1"), u"#REF!");
}

TEST_F(CalculationTest, DependantsRepaint) {
    ChangeLog log;
    app->addObserver(&log);
    auto other = book->addWorksheet();
    write(u"A1", u"1");
    write(*other, u"B2", u"=Sheet1!A1*2");
    write(u"C3", u"=A1+1");
    // Forgets what the setup reported, so that the checks below see the effect of the one write to
    // A1.
    log.changed.clear();
    write(u"A1", u"2");
    EXPECT_TRUE(log.saw(*other, at(u"B2")));
    EXPECT_TRUE(log.saw(first(), at(u"C3")));
    EXPECT_FALSE(log.saw(*other, at(u"C3")));
    // The log is a local object, so it has to leave the application's observers before it goes out
    // of scope.
    app->removeObserver(&log);
}

TEST_F(CalculationTest, AnObserverMayCloseTheWorkbookWhileToldOfValues) {
    auto other = book->addWorksheet();
    // Keeps the worksheet alive after its workbook closes, for the check on book() at the end.
    const ComPtr<Worksheet> sheet(&first());
    write(u"A1", u"1");
    write(u"B1", u"=A1");
    // With readers on both sheets, the write below has values to announce on each of them, and the
    // workbook may close in between.
    write(*other, u"B1", u"=Sheet1!A1");
    struct Closer : ModelObserver {
        Application* app = nullptr;
        ComPtr<Workbook> book;
        void cellsChanged(Worksheet&, const Areas&) override {
            // Emptying the member as it is handed over makes the close happen once, however many
            // notifications follow.
            if (book)
                app->closeWorkbook(std::exchange(book, nullptr));
        }
    } closer;
    closer.app = app.get();
    closer.book = book;
    app->addObserver(&closer);
    write(*sheet, u"A1", u"2");
    app->removeObserver(&closer);
    EXPECT_EQ(sheet->book(), nullptr);
    EXPECT_TRUE(app->workbooks().empty());
}

TEST_F(CalculationTest, ManualCalculationWaitsUntilCalculate) {
    write(u"A1", u"1");
    write(u"B1", u"=A1*2");
    write(u"C1", u"=B1+1");
    setManual();
    write(u"A1", u"10");
    // The stale value stays visible: A1 already holds 10, while B1 still shows 1*2.
    EXPECT_EQ(shown(u"B1"), u"2");
    EXPECT_EQ(shown(u"C1"), u"3");
    EXPECT_TRUE(calculator().isDirty(first(), at(u"B1")));
    // C1 does not read A1 itself; it is dirty because B1 is. A1 holds a constant and has nothing
    // to calculate.
    EXPECT_TRUE(calculator().isDirty(first(), at(u"C1")));
    EXPECT_FALSE(calculator().isDirty(first(), at(u"A1")));
    // A formula typed meanwhile gets its own value, from what is there now.
    write(u"D1", u"=A1+B1");
    // The new formula sees the new A1 and the stale B1: 10 + 2 = 12. Calculate() then brings it to
    // 10 + 20 = 30.
    EXPECT_EQ(shown(u"D1"), u"12");
    app->Calculate();
    EXPECT_EQ(shown(u"B1"), u"20");
    EXPECT_EQ(shown(u"C1"), u"21");
    EXPECT_EQ(shown(u"D1"), u"30");
    EXPECT_FALSE(calculator().hasDirtyCells());
    EXPECT_EQ(happ->Calculation(), host::xlCalculationManual);
}

TEST_F(CalculationTest, SwitchingBackToAutomaticCatchesUp) {
    auto other = book->addWorksheet();
    write(u"A1", u"1");
    write(*other, u"A1", u"=Sheet1!A1+100");
    setManual();
    write(u"A1", u"2");
    range(u"A1")->setFormula(u"3"); // through the object model, as a run writes
    EXPECT_EQ(shown(*other, u"A1"), u"101");
    setManual(); // staying manual changes nothing
    EXPECT_EQ(shown(*other, u"A1"), u"101");
    setAutomatic();
    // Two writes were waiting, and the value comes from the last of them: 3 + 100.
    EXPECT_EQ(shown(*other, u"A1"), u"103");
    EXPECT_FALSE(calculator().hasDirtyCells());
    write(u"A1", u"4");
    EXPECT_EQ(shown(*other, u"A1"), u"104");
}

TEST_F(CalculationTest, CircularReferencesShowRefAndNeverLoop) {
    write(u"A1", u"=B1+1");
    write(u"B1", u"=A1+1");
    write(u"C1", u"=C1");
    // The summed range contains A5 itself, so a cycle can also run through a range and not just
    // through a single reference.
    write(u"A5", u"=SUM(A1:A9)");
    write(u"D1", u"=A1&\"\"");
    EXPECT_EQ(shown(u"A1"), u"#REF!");
    EXPECT_EQ(shown(u"B1"), u"#REF!");
    EXPECT_EQ(shown(u"C1"), u"#REF!");
    EXPECT_EQ(shown(u"A5"), u"#REF!");
    // A reader of the cycle is not on it: it sees the error.
    EXPECT_EQ(shown(u"D1"), u"#REF!");
    // Breaking the cycle brings values back.
    write(u"B1", u"5");
    EXPECT_EQ(shown(u"A1"), u"6");
    EXPECT_EQ(shown(u"D1"), u"6");
}

// The third argument of loadCell is the value cached with a formula. It is shown only where the
// formula cannot be evaluated; without one the cell shows #NAME?.
TEST_F(CalculationTest, AFormulaItCannotEvaluateShowsTheCachedValueElseName) {
    Worksheet& sheet = first();
    sheet.loadCell(at(u"A1"), CellContent::formula(u"=NEWFUNC(1)"), CellContent::number(42));
    sheet.loadCell(at(u"A2"), CellContent::formula(u"=NEWFUNC(2)"));
    // The cached 0 must lose: A1 supplies its cached 42, so this evaluates to 43.
    sheet.loadCell(at(u"A3"), CellContent::formula(u"=A1+1"), CellContent::number(0));
    sheet.loadCell(at(u"A4"), CellContent::formula(u"=MyName*2"), CellContent::text(u"cached"));
    EXPECT_EQ(shown(u"A1"), u"42");
    EXPECT_EQ(shown(u"A2"), u"#NAME?");
    // What can be evaluated is, whatever the file cached; it reads the
    // cached value of what cannot.
    EXPECT_EQ(shown(u"A3"), u"43");
    EXPECT_EQ(shown(u"A4"), u"cached");
    EXPECT_EQ(calculator().value(sheet, at(u"A3")), formula::Value::number(43));
    // Typed anew, the formula has no cached value any more.
    write(u"A1", u"=NEWFUNC(3)");
    EXPECT_EQ(shown(u"A1"), u"#NAME?");
    EXPECT_EQ(shown(u"A3"), u"#NAME?");
    write(u"B1", u"=undefinedname");
    EXPECT_EQ(shown(u"B1"), u"#NAME?");
}

TEST_F(CalculationTest, ALoadedWorkbookShowsItsValuesWhateverTheOrderOfLoading) {
    auto loaded = app->openWorkbook(u"Loaded.xlsx");
    Worksheet& s1 = *loaded->sheets().front().worksheet;
    // Read before the sheet it reads exists, and before its precedent.
    s1.loadCell(at(u"A1"), CellContent::formula(u"=Later!B1*2"), CellContent::number(1));
    s1.loadCell(at(u"A2"), CellContent::formula(u"=A3+1"));
    s1.loadCell(at(u"A3"), CellContent::number(9));
    auto later = loaded->addWorksheet(u"Later");
    later->loadCell(at(u"B1"), CellContent::number(21));
    EXPECT_EQ(shown(s1, u"A1"), u"42");
    EXPECT_EQ(shown(s1, u"A2"), u"10");
    write(*later, u"B1", u"1");
    EXPECT_EQ(shown(s1, u"A1"), u"2");
}

TEST_F(CalculationTest, AFormulaAlreadyThereSeesCellsLoadedUnderIt) {
    write(u"A1", u"=B1*2");
    // Loading has to reach existing readers just as a write does, or A1 would keep the value it
    // got from an empty B1.
    first().loadCell(at(u"B1"), CellContent::number(5));
    first().loadCell(at(u"C1"), CellContent::formula(u"=B1+1"));
    EXPECT_EQ(shown(u"A1"), u"10");
    EXPECT_EQ(shown(u"C1"), u"6");
}

TEST_F(CalculationTest, AWriteRecalculatesOnlyItsDependants) {
    write(u"A1", u"1");
    write(u"B1", u"=A1+1");
    write(u"C1", u"=B1+1");
    for (int r = 1; r <= 50; ++r)
        write(std::u16string(u"E").append(toU16(r)),
              std::u16string(u"=F").append(toU16(r)).append(u"*2"));
    const auto before = calculator().recalculatedCells();
    write(u"Z100", u"unrelated text");
    range(u"Y1:Y10")->setFormula(u"more text");
    EXPECT_EQ(calculator().recalculatedCells(), before);
    write(u"A1", u"2");
    // B1 and C1, none of the fifty others.
    EXPECT_EQ(calculator().recalculatedCells(), before + 2);
    EXPECT_EQ(shown(u"C1"), u"4");
}

TEST_F(CalculationTest, UndoRestoresValuesToo) {
    write(u"A1", u"1");
    write(u"B1", u"=A1*5");
    user->clickMenuItem(u"Format", u"&Cells...");
    range(u"A1")->setFormula(u"3");
    // The value has to follow each step of the history: 3*5 = 15, back to 1*5 = 5 on undo, and 15
    // again on redo.
    EXPECT_EQ(shown(u"B1"), u"15");
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(shown(u"B1"), u"5");
    ASSERT_TRUE(user->redo());
    EXPECT_EQ(shown(u"B1"), u"15");
}

TEST_F(CalculationTest, MergingDropsCellsAndTheirReadersFollow) {
    write(u"A1", u"1");
    write(u"B1", u"2");
    write(u"C1", u"=A1+B1");
    // The area is top, left, bottom, right, so this is A1:B1. Merging keeps the first cell and
    // drops the 2 in B1, leaving 1 + 0.
    first().merge({1, 1, 1, 2});
    EXPECT_EQ(shown(u"C1"), u"1");
}

TEST_F(CalculationTest, ClosingAWorkbookForgetsItsFormulas) {
    auto other = app->newWorkbook();
    Worksheet& sheet = *other->sheets().front().worksheet;
    // Uses the same addresses as the first workbook does below, so formulas left over from the
    // closed one could not go unnoticed if the two were mixed up.
    write(sheet, u"A1", u"2");
    write(sheet, u"B1", u"=A1*A1");
    EXPECT_EQ(shown(sheet, u"B1"), u"4");
    app->closeWorkbook(other);
    // The first workbook's formulas still work.
    write(u"A1", u"2");
    write(u"B1", u"=A1*3");
    EXPECT_EQ(shown(u"B1"), u"6");
}

} // namespace
} // namespace quillet::sheet::test
