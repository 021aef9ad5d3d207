// Which cells a range run visits, and what each keeps.

#include "tests/driver/driver_fixture.h"

namespace quillet::driver::test {
namespace {

// Presses OK over different selections and compares the writes the host receives, in order, with
// the expected list. A case fills cells, may then merge or hide some, and selects last, so that
// the run starts from the selection under test. The recorder's log shows which cells were visited
// and what each was given, while Label4 shows the progress as a percentage. Two further tests look
// at what kind of value a cell holds afterwards and at how the total behind the percentage is
// counted.
struct Choice {
    const char* name;
    // Cells filled before the selection: reference, text.
    std::vector<std::pair<const char16_t*, const char16_t*>> cells;
    // May be empty; the test checks before calling it, since calling an empty std::function
    // throws.
    std::function<void(sheet::UserActions&)> arrange;
    const char16_t* selection;
    // Null leaves the choice of the active cell to the selection itself.
    const char16_t* active;
    // The cells written, in order, as the recorder shows them.
    std::vector<std::string> writes;
};

class CellChoiceTest : public DriverTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(CellChoiceTest, VisitsExactlyTheChosenCells) {
    const Choice& choice = GetParam();
    for (const auto& [reference, text] : choice.cells)
        put(reference, text);
    if (choice.arrange)
        choice.arrange(*user);
    user->select(choice.selection,
                 choice.active ? std::optional<std::u16string_view>(choice.active) : std::nullopt);
    chooseMode(CaseMode::Uppercase);

    pressOK();

    // Whole lists are compared, so an extra, missing or repeated write fails, and so does a change
    // of order.
    EXPECT_EQ(log->writes, choice.writes);
    EXPECT_TRUE(dialogShown());
    // With nothing to write, no percentage is ever shown and the label stays empty.
    EXPECT_EQ(caption(u"Label4"), choice.writes.empty() ? "" : "100%");
}

const std::vector<std::pair<const char16_t*, const char16_t*>> kColumnA{
    {u"A1", u"one"}, {u"A2", u"two"}, {u"A3", u"three"}, {u"A4", u"four"}};

// In an expected write the first equals sign ends the address and the rest is what the cell was
// given, so a formula shows two in a row. Selection size matters: a formula or an empty cell
// selected alone is written, but among several cells both are skipped. A merged area is written
// once, at its top left cell, and hidden rows and columns are left out.
INSTANTIATE_TEST_SUITE_P(
    Selections, CellChoiceTest,
    ::testing::Values(
        Choice{"WholeSelectionMerged",
               {{u"A1", u"merged"}},
               [](sheet::UserActions& u) { u.merge(u"A1:B2"); },
               u"A1:B2",
               nullptr,
               {"Sheet1!$A$1=MERGED"}},
        Choice{"PartlyMerged",
               {{u"A1", u"merged"}, {u"C1", u"plain"}, {u"C2", u"too"}},
               [](sheet::UserActions& u) { u.merge(u"A1:B2"); },
               u"A1:C2",
               nullptr,
               {"Sheet1!$A$1=MERGED", "Sheet1!$C$1=PLAIN", "Sheet1!$C$2=TOO"}},
        Choice{"HiddenRow",
               kColumnA,
               [](sheet::UserActions& u) { u.hideRows(u"2:3"); },
               u"A1:A4",
               nullptr,
               {"Sheet1!$A$1=ONE", "Sheet1!$A$4=FOUR"}},
        Choice{"HiddenColumn",
               {{u"A1", u"left"}, {u"B1", u"hidden"}, {u"C1", u"right"}},
               [](sheet::UserActions& u) { u.hideColumns(u"B:B"); },
               u"A1:C1",
               nullptr,
               {"Sheet1!$A$1=LEFT", "Sheet1!$C$1=RIGHT"}},
        Choice{"MultiArea",
               {{u"A1", u"one"}, {u"A2", u"two"}, {u"C5", u"far"}},
               nullptr,
               u"A1:A2,C5",
               nullptr,
               {"Sheet1!$A$1=ONE", "Sheet1!$A$2=TWO", "Sheet1!$C$5=FAR"}},
        Choice{"FormulasAndEmptiesSkipped",
               {{u"A1", u"=\"quoted\""}, {u"A3", u"kept"}},
               nullptr,
               u"A1:A4",
               nullptr,
               {"Sheet1!$A$3=KEPT"}},
        Choice{"SingleFormulaCell",
               {{u"A1", u"=\"quoted\"&\"x\""}},
               nullptr,
               u"A1",
               nullptr,
               {"Sheet1!$A$1==\"QUOTED\"&\"X\""}},
        Choice{"SingleEmptyCell", {}, nullptr, u"B2", nullptr, {"Sheet1!$B$2="}},
        Choice{"NumbersKeepTheirValue",
               {{u"A1", u"12.5"}, {u"A2", u"-3.25"}, {u"A3", u"TRUE"}},
               nullptr,
               u"A1:A3",
               nullptr,
               {"Sheet1!$A$1=12.5", "Sheet1!$A$2=-3.25", "Sheet1!$A$3=TRUE"}},
        Choice{"TextThatLooksLikeANumberStaysText",
               {{u"A1", u"'007"}, {u"A2", u"x"}},
               nullptr,
               u"A1:A2",
               nullptr,
               {"Sheet1!$A$1='007", "Sheet1!$A$2=X"}},
        Choice{"MultiCellWithoutConstants", {{u"A1", u"=1+2"}}, nullptr, u"A1:A3", nullptr, {}}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// As a TEST_F on the parameterised fixture this test has no parameter, so it must not call
// GetParam. No mode is chosen either, so the run uses the one the dialog starts with.
TEST_F(CellChoiceTest, NumbersAndNumberLikeTextKeepTheirKind) {
    put(u"A1", u"12.5");
    put(u"A2", u"'007");
    user->select(u"A1:A2");
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "12.5");
    EXPECT_EQ(u8(user->activeWorksheet()->Range(u"A1")->Text()), "12.5");
    // The leading apostrophe marks the entry as text. Without it the cell would turn into the
    // number 7 and lose its zeros.
    EXPECT_EQ(formulaOf(u"A2"), "'007");
    EXPECT_EQ(u8(user->activeWorksheet()->Range(u"A2")->Text()), "007");
}

TEST_F(CellChoiceTest, TotalCountsOnlyTheVisibleConstantCells) {
    for (const auto& [reference, text] : kColumnA)
        put(reference, text);
    put(u"A5", u"=A1");
    user->hideRows(u"4:4");
    // Of the six cells selected, A4 is hidden, A5 holds a formula and A6 is empty, which leaves
    // three to count.
    user->select(u"A1:A6");
    std::vector<std::string> shown;
    // The hook reads the label during each write, so it sees the share finished so far: nothing,
    // then 1 of 3 as 33%, then 2 of 3 rounded up to 67%. No write follows the last one, so 100%
    // has to be checked after the run.
    log->onWrite = [&](const std::string&) {
        shown.push_back(caption(u"Label4"));
    };
    pressOK();
    // Three cells: the percentage before each write is the one after the last.
    EXPECT_EQ(shown, (std::vector<std::string>{"", "33%", "67%"}));
    EXPECT_EQ(caption(u"Label4"), "100%");
}

} // namespace
} // namespace quillet::driver::test
