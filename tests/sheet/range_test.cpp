/*
 * Exercises ranges the way a conversion run and a person at the sheet use them: writing and
 * reading cells, counting, enumerating, choosing constants or visible cells, merging and
 * protection. Most tests fill cells through user or setFormula, pick a range by address or through
 * the selection, and compare addresses or formula text. Expected failures go through errorNumber,
 * which runs a lambda and gives back the host's error number and, on request, its description. The
 * last test holds bulk loading of merges to the result of merging them one at a time.
 */
#include "host_fixture.h"

namespace quillet::sheet::test {
namespace {

using RangeTest = HostTest;

// Keeps the order of enumeration, so a comparison with this list checks the order of the cells as
// well as which ones are present.
std::vector<std::u16string> addresses(const ComPtr<host::Range>& r) {
    std::vector<std::u16string> out;
    for (const auto& cell : host::cells(r))
        out.push_back(cell->Address(false));
    return out;
}

struct TypedCase {
    const char16_t* typed;
    const char16_t* formula; // what reading it back gives
    bool hasFormula;
};

class FormulaRoundTrip : public HostTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(FormulaRoundTrip, ReadsWhatOneWouldTypeAndSurvivesReadWrite) {
    const TypedCase& c = GetParam();
    auto cell = range(u"B3");
    cell->setFormula(c.typed);
    EXPECT_EQ(cell->Formula(), c.formula);
    EXPECT_EQ(cell->HasFormula(), c.hasFormula);
    // What Formula gives must be stable when written back. The apostrophe in '007 has to be part
    // of it: without it the second write would store the number 7, as the next row of the table
    // shows for 007.
    cell->setFormula(cell->Formula()); // the conversion's read-write round trip
    EXPECT_EQ(cell->Formula(), c.formula);
    EXPECT_EQ(cell->HasFormula(), c.hasFormula);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormulaRoundTrip,
    testing::Values(TypedCase{u"'007", u"'007", false}, TypedCase{u"007", u"7", false},
                    TypedCase{u"1.50", u"1.5", false},
                    TypedCase{u"=concat(\"a \",a1)", u"=CONCAT(\"a \",A1)", true},
                    TypedCase{u"true", u"TRUE", false}, TypedCase{u"'TRUE", u"'TRUE", false},
                    TypedCase{u"hello World", u"hello World", false}, TypedCase{u"", u"", false}));

TEST_F(RangeTest, TextShowsWhatTheCellShows) {
    range(u"A1")->setFormula(u"2");
    auto cell = range(u"A2");
    cell->setFormula(u"=a1*3");
    EXPECT_EQ(cell->Text(), u"6");
    EXPECT_EQ(cell->Formula(), u"=A1*3");
    // Only A1 is written, yet A2 must now show 5*3 = 15, so Text may not keep the 6 it gave
    // before.
    range(u"A1")->setFormula(u"5");
    EXPECT_EQ(cell->Text(), u"15");
}

TEST_F(RangeTest, TextThatLooksLikeANumberStaysText) {
    auto cell = range(u"A1");
    cell->setFormula(u"'007");
    EXPECT_EQ(cell->Text(), u"007");
    // Text leaves out the apostrophe and Formula keeps it, so a run has to write back Formula for
    // the cell to stay text.
    cell->setFormula(cell->Formula());
    EXPECT_EQ(cell->Text(), u"007");
    EXPECT_EQ(app->activeWorkbook()->activeSlot().worksheet->cellAt({1, 1})->kind(),
              formula::CellContent::Kind::Text);
}

TEST_F(RangeTest, MalformedFormulaIsRefusedAndTheCellKeepsItsContent) {
    auto cell = range(u"A1");
    cell->setFormula(u"before");
    std::u16string description;
    // The text starts with = but cannot be parsed, so it is refused and not stored as plain text,
    // and the earlier content survives.
    EXPECT_EQ(errorNumber([&] { cell->setFormula(u"=SUM(1,"); }, &description), host::kFailed);
    EXPECT_EQ(description, u"The formula contains an error.");
    EXPECT_EQ(cell->Formula(), u"before");
}

TEST_F(RangeTest, ProtectedSheetRefusesWritesWithTheHostsTextAndChangesNothing) {
    range(u"A1")->setFormula(u"keep");
    user->protectSheet();
    EXPECT_TRUE(happ->ActiveSheet()->ProtectContents());
    std::u16string description;
    // One filled and one empty cell are written together, so the checks below would notice a write
    // that got part of the way before it was refused.
    EXPECT_EQ(errorNumber([&] { range(u"A1:A2")->setFormula(u"new"); }, &description),
              host::kSheetProtected);
    EXPECT_EQ(description,
              u"The cell or chart you're trying to change is on a protected sheet. To make a "
              u"change, unprotect the sheet. You might be requested to enter a password.");
    EXPECT_EQ(range(u"A1")->Formula(), u"keep");
    EXPECT_EQ(range(u"A2")->Formula(), u"");
    // Typing meets the same protection as a write through the object model and fails with the same
    // number.
    EXPECT_EQ(errorNumber([&] { user->typeInto(u"A1", u"typed"); }), host::kSheetProtected);
    EXPECT_EQ(range(u"A1")->Formula(), u"keep");
    user->unprotectSheet();
    EXPECT_FALSE(happ->ActiveSheet()->ProtectContents());
    range(u"A1")->setFormula(u"new");
    EXPECT_EQ(range(u"A1")->Formula(), u"new");
}

TEST_F(RangeTest, AddressIsExternalAbsoluteA1) {
    EXPECT_EQ(range(u"b3")->Address(true), u"[Book1]Sheet1!$B$3");
    EXPECT_EQ(range(u"A1:A2,C1")->Address(true), u"[Book1]Sheet1!$A$1:$A$2,[Book1]Sheet1!$C$1");
    EXPECT_EQ(range(u"A1:A2,C1")->Address(false), u"$A$1:$A$2,$C$1");
    // The added sheet becomes the active one, which is why the same helper now answers with
    // Sheet2.
    user->addWorksheet();
    EXPECT_EQ(range(u"C9")->Address(true), u"[Book1]Sheet2!$C$9");
}

TEST_F(RangeTest, EnumeratesAreaByAreaRowByRow) {
    // Areas come in the order they were written, not in sheet order: B2:C3 comes before A1. Within
    // an area the cells run across a row before going down.
    EXPECT_EQ(addresses(range(u"B2:C3,A1,E1:E2")),
              (std::vector<std::u16string>{u"$B$2", u"$C$2", u"$B$3", u"$C$3", u"$A$1", u"$E$1",
                                           u"$E$2"}));
}

TEST_F(RangeTest, WholeSheetSelectionCountsEveryCellWithoutStoringAny) {
    user->typeInto(u"B2", u"x");
    user->typeInto(u"D7", u"=B2");
    user->selectAll();
    auto selection = selectionRange();
    ASSERT_TRUE(selection);
    // 1048576 rows of 16384 columns make 17179869184 cells, more than a 32-bit count can hold.
    EXPECT_EQ(selection->Count(), 17179869184);
    EXPECT_EQ(selection->Cells()->Count(), 17179869184);
    EXPECT_FALSE(selection->MergeCells());
    EXPECT_FALSE(selection->HasFormula());
    user->hideRows(u"5:6");
    auto visible = selection->SpecialCells(host::xlCellTypeVisible);
    // Each of the two hidden rows takes 16384 cells off the count.
    EXPECT_EQ(visible->Count(), 17179869184 - 2 * 16384);
    auto constants = selection->SpecialCells(host::xlCellTypeConstants);
    // D7 holds a formula, so B2 is the only constant on the sheet.
    EXPECT_EQ(addresses(constants->SpecialCells(host::xlCellTypeVisible)),
              std::vector<std::u16string>{u"$B$2"});
    // Still just the two typed cells: counting and filtering the whole sheet must not create
    // entries for empty ones.
    EXPECT_EQ(user->activeWorksheet()->cells().size(), 2u);
}

TEST_F(RangeTest, WholeSheetWritesClearCheaplyAndRefuseToFillEveryCell) {
    user->typeInto(u"B2", u"x");
    user->typeInto(u"XFD1048576", u"corner");
    auto all = activeWorksheet()->Cells();
    std::u16string description;
    // Filling every cell is refused before B2 changes, while the empty text further down is
    // accepted for the same range because it only has to remove what is stored.
    EXPECT_EQ(errorNumber([&] { all->setFormula(u"fill"); }, &description), host::kFailed);
    EXPECT_EQ(description, u"Not enough memory.");
    EXPECT_EQ(range(u"B2")->Formula(), u"x");
    all->setFormula(u"");
    EXPECT_TRUE(user->activeWorksheet()->cells().empty());
}

// The cell choices a conversion run makes, through the calls it makes.
TEST_F(RangeTest, SelectingPartOfAMergedAreaSelectsAllOfItAndReportsMerged) {
    user->typeInto(u"A1", u"title");
    user->merge(u"A1:B2");
    user->select(u"B2");
    auto selection = selectionRange();
    // Selecting B2 widens to the whole merge, and the active cell becomes A1, the top-left cell
    // that holds the merge's content.
    EXPECT_EQ(selection->Address(false), u"$A$1:$B$2");
    EXPECT_TRUE(selection->Cells()->MergeCells());
    EXPECT_EQ(happ->ActiveCell()->Address(false), u"$A$1");
    EXPECT_EQ(happ->ActiveCell()->Formula(), u"title");
}

TEST_F(RangeTest, PartlyMergedSelectionIsNotMergedAndYieldsItsConstants) {
    for (auto [cell, text] : {std::pair{u"A1", u"a"}, {u"C1", u"c"}, {u"A3", u"=1+1"}})
        user->typeInto(cell, text);
    user->merge(u"A1:B1");
    user->select(u"A1:C3");
    auto selection = selectionRange()->Cells();
    // A1:B1 is merged but the rest of A1:C3 is not, and MergeCells is true only when one merge
    // covers the whole range.
    EXPECT_FALSE(selection->MergeCells());
    auto chosen =
        selection->SpecialCells(host::xlCellTypeConstants)->SpecialCells(host::xlCellTypeVisible);
    // B1 lies inside the merge and is empty, and A3 holds a formula, so neither is chosen.
    EXPECT_EQ(addresses(chosen), (std::vector<std::u16string>{u"$A$1", u"$C$1"}));
    EXPECT_EQ(chosen->Count(), 2);
}

TEST_F(RangeTest, HiddenRowsAndColumnsFormulasAndEmptyCellsAreNotChosen) {
    for (auto [cell, text] : {std::pair{u"A1", u"1"},
                              {u"A2", u"two"},
                              {u"A3", u"hidden row"},
                              {u"A4", u"=A1"},
                              {u"A6", u"six"},
                              {u"B1", u"b"},
                              {u"C1", u"hidden column"}})
        user->typeInto(cell, text);
    user->hideRows(u"3:3");
    user->hideColumns(u"C:C");
    user->select(u"A1:C6");
    auto chosen = selectionRange()
                      ->SpecialCells(host::xlCellTypeConstants)
                      ->SpecialCells(host::xlCellTypeVisible);
    // Row 3 and column C drop out as hidden, A4 as a formula and A5 as empty. B1 comes before A2
    // because the result runs row by row.
    EXPECT_EQ(addresses(chosen), (std::vector<std::u16string>{u"$A$1", u"$B$1", u"$A$2", u"$A$6"}));
    EXPECT_EQ(chosen->Count(), 4);
}

TEST_F(RangeTest, NoConstantsFailsWithItsOwnNumber) {
    user->typeInto(u"B1", u"=1");
    // A constant outside the selection, which the search must not pick up.
    user->typeInto(u"Z9", u"elsewhere");
    user->select(u"A1:B5");
    std::u16string description;
    EXPECT_EQ(errorNumber([&] { selectionRange()->SpecialCells(host::xlCellTypeConstants); },
                          &description),
              host::kNoCellsFound);
    EXPECT_EQ(description, u"No cells were found.");
}

TEST_F(RangeTest, NoVisibleCellsFails) {
    user->typeInto(u"A2", u"x");
    user->hideRows(u"2:3");
    // Hidden rows do not matter to the constants filter, so A2 is found here and it is the visible
    // filter that is left with nothing.
    auto constants = range(u"A2:A3")->SpecialCells(host::xlCellTypeConstants);
    EXPECT_EQ(errorNumber([&] { constants->SpecialCells(host::xlCellTypeVisible); }),
              host::kNoCellsFound);
    // A cell type of 7 gives the general failure, not the number for an empty result.
    EXPECT_EQ(errorNumber([&] { range(u"A1:A2")->SpecialCells(7); }), host::kFailed);
}

TEST_F(RangeTest, ASingleConstantLeftByTheFirstCallStaysAloneInTheSecond) {
    user->typeInto(u"B2", u"b");
    user->typeInto(u"C3", u"=1");
    user->typeInto(u"D4", u"");
    user->typeInto(u"Z99", u"far away");
    user->hideRows(u"50:60");
    user->select(u"A1:C3");
    auto constants = selectionRange()->SpecialCells(host::xlCellTypeConstants);
    EXPECT_EQ(constants->Count(), 1);
    // A range of one cell must be searched as just that cell. If it were widened to the sheet, Z99
    // would turn up beside B2.
    auto visible = constants->SpecialCells(host::xlCellTypeVisible);
    EXPECT_EQ(addresses(visible), std::vector<std::u16string>{u"$B$2"});
    // The same holds when the one cell does not match: C3 has a formula, and the constants
    // elsewhere on the sheet must not stand in for it.
    EXPECT_EQ(errorNumber([&] { range(u"C3")->SpecialCells(host::xlCellTypeConstants); }),
              host::kNoCellsFound);
}

TEST_F(RangeTest, ASingleSelectedCellIsTheActiveCellWhateverItHolds) {
    user->typeInto(u"C3", u"=LOWER(\"AB\")");
    user->select(u"C3");
    auto selection = selectionRange();
    EXPECT_EQ(selection->Cells()->Count(), 1);
    EXPECT_FALSE(selection->Cells()->MergeCells());
    auto cell = happ->ActiveCell();
    EXPECT_EQ(cell->Address(true), u"[Book1]Sheet1!$C$3");
    EXPECT_EQ(cell->Formula(), u"=LOWER(\"AB\")");
    EXPECT_TRUE(cell->HasFormula());
}

TEST_F(RangeTest, MultiAreaSelectionCountsAndChoosesAcrossAreas) {
    for (auto cell : {u"A1", u"A2", u"C1", u"C2"})
        user->typeInto(cell, cell);
    user->select(u"A1:A2,C1:C2");
    auto selection = selectionRange();
    EXPECT_EQ(selection->Count(), 4);
    EXPECT_FALSE(selection->MergeCells());
    auto chosen =
        selection->SpecialCells(host::xlCellTypeConstants)->SpecialCells(host::xlCellTypeVisible);
    EXPECT_EQ(chosen->Count(), 4);
    // Unlike enumerating a range as written, the chosen cells come row by row across both areas:
    // A1 and C1 before A2 and C2.
    EXPECT_EQ(addresses(chosen), (std::vector<std::u16string>{u"$A$1", u"$C$1", u"$A$2", u"$C$2"}));
}

TEST_F(RangeTest, WritingThroughEnumeratedCellsConvertsEachOne) {
    for (auto [cell, text] : {std::pair{u"A1", u"one"}, {u"A2", u"12"}, {u"A3", u"=\"q\""}})
        user->typeInto(cell, text);
    for (const auto& cell : host::cells(range(u"A1:A3")))
        cell->setFormula(happ->Proper(cell->Formula()));
    EXPECT_EQ(range(u"A1")->Formula(), u"One");
    EXPECT_EQ(range(u"A2")->Formula(), u"12");
    EXPECT_EQ(range(u"A3")->Formula(), u"=\"Q\"");
    EXPECT_TRUE(range(u"A3")->HasFormula());
}

TEST_F(RangeTest, HasFormulaOnlyWhenEveryCellHoldsOne) {
    user->typeInto(u"A1", u"=1");
    user->typeInto(u"A2", u"=2");
    EXPECT_TRUE(range(u"A1:A2")->HasFormula());
    // A3 is empty here, and an empty cell counts as one without a formula.
    EXPECT_FALSE(range(u"A1:A3")->HasFormula());
    user->typeInto(u"A3", u"3");
    EXPECT_FALSE(range(u"A1:A3")->HasFormula());
}

TEST_F(RangeTest, MalformedReferenceFails) {
    // Row 0 does not exist, XFE is one column past the last column XFD, and A1: lacks its second
    // corner. The text is printed on failure to tell which entry it was.
    for (auto bad : {u"", u"A0", u"XFE1", u"A1:", u"Other!A1"})
        EXPECT_EQ(errorNumber([&] { range(bad); }), host::kFailed) << quillet::test::u8(bad);
}

TEST_F(RangeTest, MergeThatCutsThroughAnotherIsRefused) {
    user->merge(u"A1:B2");
    // Both areas contain B2 and neither contains the other, so there is no single merge that could
    // result.
    EXPECT_EQ(errorNumber([&] { user->merge(u"B2:C3"); }), host::kFailed);
    user->typeInto(u"A1", u"kept");
    user->typeInto(u"D3", u"dropped");
    user->merge(u"A1:D3"); // swallows the first merge, keeps the top-left content only
    EXPECT_TRUE(range(u"A1:D3")->MergeCells());
    // Column E lies outside the merge, so the wider range is not merged as a whole.
    EXPECT_FALSE(range(u"A1:E3")->MergeCells());
    EXPECT_EQ(range(u"A1")->Formula(), u"kept");
    EXPECT_EQ(range(u"D3")->Formula(), u"");
}

// A file's merges all at once end as merging them one by one does,
// whether or not they interact.
TEST_F(RangeTest, LoadedMergesEndAsMergedOneByOne) {
    struct Case {
        const char* label;
        Areas areas;
    };
    // An area gives first row, first column, last row, last column. In "cutting through further
    // down", {8, 1, 8, 2} is A8:B8, which cuts through A1:A9.
    const Case cases[] = {
        {"disjoint, file order kept", {{5, 1, 6, 2}, {1, 1, 2, 2}, {1, 3, 9, 3}, {3, 1, 4, 1}}},
        {"touching edges only", {{1, 1, 2, 2}, {3, 1, 4, 2}, {1, 3, 4, 4}}},
        {"single cells", {{2, 2, 2, 2}, {1, 1, 1, 2}}},
        {"a later area swallows an earlier one", {{2, 2, 3, 3}, {1, 1, 4, 4}}},
        {"cutting through", {{1, 1, 2, 2}, {2, 2, 3, 3}}},
        {"cutting through further down", {{1, 1, 9, 1}, {1, 3, 1, 4}, {8, 1, 8, 2}}},
        {"left neighbour reaches in", {{1, 1, 5, 4}, {3, 3, 3, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Worksheet& one = *book->addWorksheet(u"One");
        Worksheet& all = *book->addWorksheet(u"All");
        // A refused merge ends the loop, so the merges before it stay on the sheet. loadMerges
        // must then give the same number and leave the same areas, not just fail.
        const std::int32_t oneByOne = errorNumber([&] {
            for (const Area& a : c.areas)
                one.merge(a);
        });
        EXPECT_EQ(errorNumber([&] { all.loadMerges(c.areas); }), oneByOne);
        EXPECT_EQ(all.mergedAreas(), one.mergedAreas());
        EXPECT_EQ(all.selection(), one.selection());
        // Removes both sheets of this case so the next can use their names again. The size is read
        // anew for the second call, and one and all must not be used after this.
        book->removeSheet(book->sheets().size() - 1);
        book->removeSheet(book->sheets().size() - 1);
    }
}

} // namespace
} // namespace quillet::sheet::test
