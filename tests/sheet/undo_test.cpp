#include "host_fixture.h"

namespace quillet::sheet::test {
namespace {

class UndoTest : public HostTest {
protected:
    std::u16string formulaAt(std::u16string_view cell) { return range(cell)->Formula(); }
};

TEST_F(UndoTest, OneUndoRestoresEveryCellWrittenThroughTheObjectModel) {
    user->typeInto(u"A1", u"alpha");
    user->typeInto(u"A2", u"'007");
    user->clickMenuItem(u"Format", u"&Cells...");
    // A run: several writes, one cell twice, one new cell, one cleared.
    range(u"A1")->setFormula(u"ALPHA");
    range(u"A1")->setFormula(u"Alpha");
    range(u"A2")->setFormula(u"=1+1");
    range(u"B5")->setFormula(u"new");
    range(u"A2:A3")->setFormula(u"");
    ASSERT_TRUE(user->canUndo());
    EXPECT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"A1"), u"alpha");
    EXPECT_EQ(formulaAt(u"A2"), u"'007");
    EXPECT_EQ(formulaAt(u"B5"), u"");
    // The next Undo is the person's own typing of A2.
    EXPECT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"A2"), u"");
    EXPECT_EQ(formulaAt(u"A1"), u"alpha");
    EXPECT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"A1"), u"");
    EXPECT_FALSE(user->canUndo());
    EXPECT_FALSE(user->undo());
}

TEST_F(UndoTest, RedoPutsTheRunBackAndANewWriteDropsIt) {
    user->typeInto(u"C3", u"one");
    range(u"C3")->setFormula(u"ONE");
    range(u"D3")->setFormula(u"TWO");
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"C3"), u"one");
    EXPECT_EQ(formulaAt(u"D3"), u"");
    ASSERT_TRUE(user->canRedo());
    EXPECT_TRUE(user->redo());
    EXPECT_EQ(formulaAt(u"C3"), u"ONE");
    EXPECT_EQ(formulaAt(u"D3"), u"TWO");
    ASSERT_TRUE(user->undo());
    user->typeInto(u"E1", u"x");
    EXPECT_FALSE(user->canRedo());
    EXPECT_FALSE(user->redo());
}

TEST_F(UndoTest, DeleteKeyIsTheOnesOwnEditBetweenRuns) {
    range(u"A1:B2")->setFormula(u"run one");
    user->select(u"A1:A2");
    user->clearSelection();
    range(u"B1")->setFormula(u"run two");
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"B1"), u"run one");
    EXPECT_EQ(formulaAt(u"A1"), u"");
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"A1"), u"run one");
    EXPECT_EQ(formulaAt(u"A2"), u"run one");
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"B2"), u"");
}

TEST_F(UndoTest, WritesThatChangeNothingMakeNoStep) {
    user->typeInto(u"A1", u"SAME");
    user->clickMenuItem(u"Format", u"&Cells...");
    range(u"A1")->setFormula(u"SAME");
    ASSERT_TRUE(user->undo()); // the typing, not the run
    EXPECT_EQ(formulaAt(u"A1"), u"");
}

TEST_F(UndoTest, RunsAcrossSheetsUndoTogether) {
    auto first = user->activeWorksheet();
    auto second = user->addWorksheet();
    first->Range(u"A1")->setFormula(u"on first");
    second->Range(u"B2")->setFormula(u"on second");
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(first->cellAt({1, 1}), nullptr);
    EXPECT_EQ(second->cellAt({2, 2}), nullptr);
}

TEST_F(UndoTest, ProtectedSheetRefusesUndoAndKeepsTheStep) {
    range(u"A1")->setFormula(u"x");
    user->protectSheet();
    EXPECT_EQ(errorNumber([&] { user->undo(); }), host::kSheetProtected);
    EXPECT_EQ(formulaAt(u"A1"), u"x");
    user->unprotectSheet();
    ASSERT_TRUE(user->canUndo());
    EXPECT_TRUE(user->undo());
    EXPECT_EQ(formulaAt(u"A1"), u"");
}

TEST_F(UndoTest, ClosingAWorkbookForgetsItsSteps) {
    range(u"A1")->setFormula(u"x");
    user->closeWorkbook(book);
    EXPECT_FALSE(user->canUndo());
}

TEST_F(UndoTest, WritesMarkCellsChangedAndTheBookModified) {
    auto sheet = user->activeWorksheet();
    sheet->loadCell({1, 1}, formula::CellContent::text(u"loaded"));
    EXPECT_FALSE(book->isModified());
    EXPECT_TRUE(sheet->changedCells().empty());
    range(u"A1")->setFormula(u"loaded"); // same content: no change
    EXPECT_FALSE(book->isModified());
    range(u"A1:B1")->setFormula(u"w");
    EXPECT_TRUE(book->isModified());
    const auto& changed = sheet->changedCells();
    EXPECT_EQ(std::set<CellPos>(changed.begin(), changed.end()),
              (std::set<CellPos>{{1, 1}, {1, 2}}));
}

TEST_F(UndoTest, AWrittenFormulaLosesTheValueCachedForIt) {
    auto sheet = user->activeWorksheet();
    sheet->loadCell({1, 1}, formula::CellContent::formula(u"=B1"), formula::CellContent::number(4));
    ASSERT_NE(sheet->cachedValue({1, 1}), nullptr);
    EXPECT_EQ(*sheet->cachedValue({1, 1}), formula::CellContent::number(4));
    range(u"A1")->setFormula(u"=B1*2");
    EXPECT_EQ(sheet->cachedValue({1, 1}), nullptr);
}

} // namespace
} // namespace quillet::sheet::test

namespace quillet::sheet::test {
namespace {

// The history as the host's dispatch drives it: one step per input event.
class InputStepTest : public HostTest {
protected:
    UndoHistory& history() { return app->history(); }
    void write(std::u16string_view cell, std::u16string_view text) {
        range(cell)->setFormula(text);
    }
    std::u16string at(std::u16string_view cell) { return range(cell)->Formula(); }
};

TEST_F(InputStepTest, ANestedInputIsItsOwnStepAndOrderFollowsWhenEachBegan) {
    history().beginInput(); // OK pressed; the run yields before its first write
    history().beginInput(); // a nested OK during the yield
    write(u"B1", u"nested");
    EXPECT_TRUE(history().busy());
    history().endInput();
    write(u"A1", u"outer"); // the outer run writes after the nested one ended
    write(u"A2", u"outer");
    EXPECT_TRUE(history().busy());
    EXPECT_FALSE(history().canUndo());
    EXPECT_FALSE(history().undo());
    history().endInput();
    EXPECT_FALSE(history().busy());

    // The nested OK began later: it is the newer step.
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"B1"), u"");
    EXPECT_EQ(at(u"A1"), u"outer");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"A1"), u"");
    EXPECT_EQ(at(u"A2"), u"");
    EXPECT_FALSE(history().canUndo());
    ASSERT_TRUE(history().redo());
    EXPECT_EQ(at(u"A2"), u"outer");
    EXPECT_EQ(at(u"B1"), u"");
}

TEST_F(InputStepTest, AnInputThatWritesNothingIsNoStepAndEndsWritesOutsideAnyInput) {
    write(u"A1", u"driven");
    write(u"A2", u"driven");
    history().beginInput(); // a click that only selects
    EXPECT_FALSE(history().busy());
    EXPECT_TRUE(history().canUndo());
    history().endInput();
    write(u"A3", u"driven later");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"A3"), u"");
    EXPECT_EQ(at(u"A2"), u"driven");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"A1"), u"");
    EXPECT_FALSE(history().canUndo());
}

} // namespace
} // namespace quillet::sheet::test

namespace quillet::sheet::test {
namespace {

// What the status line is told, and how far the write had got by then.
class StatusLog final : public ModelObserver {
public:
    explicit StatusLog(Worksheet& sheet) : m_sheet(sheet) {}
    void statusMessage(std::u16string_view message) override {
        messages.emplace_back(message);
        cellsWhenTold.push_back(m_sheet.changedCells().size());
    }
    std::vector<std::u16string> messages;
    std::vector<std::size_t> cellsWhenTold;

private:
    Worksheet& m_sheet;
};

class UndoBoundTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        sheet = book->activeSlot().worksheet;
        log.emplace(*sheet);
        app->addObserver(&*log);
    }
    void TearDown() override {
        app->removeObserver(&*log);
        HostTest::TearDown();
    }
    UndoHistory& history() { return app->history(); }
    std::u16string at(std::u16string_view cell) { return range(cell)->Formula(); }
    // Texts for a run to overwrite in A1:A200: what Undo keeps of them grows
    // with each cell, as it hardly does for cells that were empty.
    void loadTextsUnderTheRun() {
        for (int r = 1; r <= 200; ++r)
            sheet->loadCell({r, 1}, formula::CellContent::text(std::u16string(100, u'p')));
    }

    ComPtr<Worksheet> sheet;
    std::optional<StatusLog> log;
};

TEST_F(UndoBoundTest, AStepPastTheBoundIsSaidAtOnceAndAloneCannotBeUndone) {
    loadTextsUnderTheRun();
    user->typeInto(u"C1", u"typed before");
    user->typeInto(u"A5", u"typed where the run goes");
    history().setBound({0.0, 10000});
    // A run writing 200 cells: it passes 10 000 bytes of prior contents early.
    range(u"A1:A200")->setFormula(u"run");
    ASSERT_EQ(log->messages,
              std::vector<std::u16string>{std::u16string(UndoHistory::kStepTooLarge)});
    EXPECT_GT(log->cellsWhenTold.front(), 0u);
    EXPECT_LT(log->cellsWhenTold.front(), 200u); // said while the run went on
    EXPECT_EQ(at(u"A200"), u"run");              // and the run did go on
    EXPECT_EQ(history().whyNoUndo(), UndoHistory::kCannotUndo);

    // The typing of A5 lies under the run: taking it back would overwrite
    // what the run wrote there, so Undo stops before it.
    EXPECT_FALSE(history().canUndo());
    EXPECT_FALSE(history().undo());
    EXPECT_EQ(at(u"A5"), u"run");
    EXPECT_EQ(at(u"C1"), u"typed before");

    // A later step can be undone, back to the one that was too large.
    history().endStep();
    user->typeInto(u"B1", u"later");
    ASSERT_TRUE(history().canUndo());
    EXPECT_TRUE(history().whyNoUndo().empty());
    EXPECT_TRUE(history().undo());
    EXPECT_EQ(at(u"B1"), u"");
    EXPECT_FALSE(history().canUndo());
    EXPECT_EQ(history().whyNoUndo(), UndoHistory::kCannotUndo);
    EXPECT_EQ(log->messages.size(), 1u);
}

TEST_F(UndoBoundTest, StepsBeforeOneTooLargeToKeepStayUndoable) {
    loadTextsUnderTheRun();
    user->typeInto(u"C1", u"first");
    user->typeInto(u"C2", u"second");
    history().setBound({0.0, 10000});
    range(u"A1:A200")->setFormula(u"run");
    ASSERT_EQ(log->messages.size(), 1u);
    ASSERT_TRUE(history().canUndo());
    EXPECT_EQ(history().whyNoUndo(), UndoHistory::kLastNotKept);
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"C2"), u"");
    EXPECT_EQ(at(u"C1"), u"first");
    EXPECT_EQ(at(u"A1"), u"run"); // what the run wrote stays
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"C1"), u"");
    EXPECT_FALSE(history().canUndo());
    EXPECT_EQ(history().whyNoUndo(), UndoHistory::kCannotUndo);
    // Redo goes forward again over the same steps.
    ASSERT_TRUE(history().redo());
    ASSERT_TRUE(history().redo());
    EXPECT_EQ(at(u"C1"), u"first");
    EXPECT_EQ(at(u"C2"), u"second");
    EXPECT_FALSE(history().canRedo());
    EXPECT_EQ(at(u"A200"), u"run");
}

TEST_F(UndoBoundTest, TheBoundIsAShareOfTheMemoryAvailableNotOfTheWorkbook) {
    // 2000 loaded cells of 40-character texts: about 100 KB of cells.
    const std::u16string text(40, u'x');
    for (int r = 1; r <= 200; ++r)
        for (int c = 1; c <= 10; ++c)
            sheet->loadCell({r, c}, formula::CellContent::text(text));
    // A run over every cell of the workbook is kept whole when memory allows.
    std::size_t available = std::size_t(8) << 20;
    history().setBound({0.5, 0, [&] {
                            return available;
                        }});
    range(u"A1:J200")->setFormula(u"all");
    EXPECT_TRUE(log->messages.empty());
    ASSERT_TRUE(history().canUndo());
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(at(u"J200"), text);

    // With 100 KB available, half of it does not hold the same run.
    available = 100000;
    history().endStep();
    range(u"A1:J200")->setFormula(u"all again");
    EXPECT_EQ(log->messages.size(), 1u);
    EXPECT_FALSE(history().canUndo());
    EXPECT_EQ(at(u"J200"), u"all again");
}

} // namespace
} // namespace quillet::sheet::test
