// What a run shows while it works: status line, percentage, elapsed time,
// the colour bar and the width bar.

#include <cmath>

#include "tests/driver/driver_fixture.h"

namespace quillet::driver::test {
namespace {

// Samples the dialog from the write hook, so an entry shows the state just before or just after a
// display step, depending on which side of the write the mode updates its display. That difference
// between modes is what these tests pin down.
class ProgressTest : public DriverTest {
protected:
    // Cells A1… holding short words, all selected.
    void fillColumn(int n) {
        for (int row = 1; row <= n; ++row)
            put(u"A" + u16(std::to_string(row)), u"word");
        // A single cell is selected as A1 and not as A1:A1.
        user->select(n == 1 ? u"A1" : u"A1:A" + u16(std::to_string(n)));
    }
    // Runs the mode, noting at every cell write how many colours had been
    // drawn, what the percentage showed and how wide the frame was.
    void run(CaseMode mode) {
        // The mode is clicked before the counter is installed, so counting begins with the press.
        // The sample vectors are not cleared, so a second run in the same test appends to them.
        chooseMode(mode);
        random.emplace();
        log->onWrite = [this](const std::string&) {
            // A colour takes three draws, so a third of the draws is the number of colours painted
            // so far.
            coloursAtWrite.push_back(random->taken() / 3);
            percentAtWrite.push_back(caption(u"Label4"));
            widthAtWrite.push_back(control(u"Frame1").width());
            statusAtWrite.push_back(caption(u"Label1"));
        };
        pressOK();
        // Read before the reset, as the counter goes with the object. It includes colours drawn
        // after the last write.
        coloursAfter = random->taken() / 3;
        // Puts the random source back. The write hook stays in place and still reads random, so
        // another recorded write has to come through run() or after a new hook is set.
        random.reset();
    }
    std::vector<int> visibleBlocks() {
        std::vector<int> shown;
        // The bar has eleven blocks, 0 to 10.
        for (int k = 0; k <= 10; ++k)
            if (block(k).visible())
                shown.push_back(k);
        return shown;
    }
    static std::vector<int> indexes(int from, int to) {
        std::vector<int> v;
        for (int k = from; k <= to; ++k)
            v.push_back(k);
        return v;
    }

    std::optional<CountingRandom> random;
    std::vector<std::size_t> coloursAtWrite;
    std::vector<std::string> percentAtWrite;
    std::vector<double> widthAtWrite;
    std::vector<std::string> statusAtWrite;
    std::size_t coloursAfter = 0;
};

// One run's length and mode, with the number of colours expected at each write, the total at the
// end and the blocks left visible. Comparing the first two tells whether a colour comes before or
// after its write.
struct ColourCase {
    const char* name;
    CaseMode mode;
    int cells;
    // Colours drawn before the write of cell k (1-based), as a function.
    std::function<std::size_t(int k)> drawnBeforeWrite;
    std::size_t drawnInAll;
    std::vector<int> lit;
};

class ColourStepTest : public ProgressTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourStepTest, LightsTheBarAtTheRightCells) {
    const ColourCase& c = GetParam();
    fillColumn(c.cells);
    run(c.mode);
    // Checked first, because the loop below indexes one sample per cell.
    ASSERT_EQ(coloursAtWrite.size(), static_cast<std::size_t>(c.cells));
    for (int k = 1; k <= c.cells; ++k)
        EXPECT_EQ(coloursAtWrite[k - 1], c.drawnBeforeWrite(k)) << "cell " << k;
    EXPECT_EQ(coloursAfter, c.drawnInAll);
    EXPECT_EQ(visibleBlocks(), c.lit);
}

// Uppercase paints before a write: with 100 cells the step is 10, so cell 1 sees (1-1)/10+1 = 1
// colour, cell 11 sees 2 and cell 100 sees 10. Proper case paints after it: cell 11 sees 1, cell
// 100 sees 9, and the tenth follows the last write. Twelve cells have a step of 1 and draw twelve
// colours, which lights all eleven blocks. With one or nine uppercase cells the ten blocks are
// filled after the last write, while sentence case fills them before the first. Exactly ten cells
// draw nothing.
INSTANTIATE_TEST_SUITE_P(
    Runs, ColourStepTest,
    ::testing::Values(
        ColourCase{"UpperOneCell",
                   CaseMode::Uppercase,
                   1,
                   [](int) { return 0u; },
                   10,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        ColourCase{"UpperNineCells",
                   CaseMode::Uppercase,
                   9,
                   [](int) { return 0u; },
                   10,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        ColourCase{"UpperTenCells", CaseMode::Uppercase, 10, [](int) { return 0u; }, 0, {}},
        ColourCase{"UpperHundredCells",
                   CaseMode::Uppercase,
                   100,
                   [](int k) { return static_cast<std::size_t>((k - 1) / 10 + 1); },
                   10,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        ColourCase{"UpperTwelveCells",
                   CaseMode::Uppercase,
                   12,
                   [](int k) { return static_cast<std::size_t>(k); },
                   12,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // A tenth of 25 is 2.5, rounded to even: every second cell.
        ColourCase{"UpperTwentyFiveCells",
                   CaseMode::Uppercase,
                   25,
                   [](int k) { return static_cast<std::size_t>((k - 1) / 2 + 1); },
                   13,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        ColourCase{"ProperHundredCells",
                   CaseMode::ProperCase,
                   100,
                   [](int k) { return static_cast<std::size_t>((k - 1) / 10); },
                   10,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        ColourCase{"ProperTenCells", CaseMode::ProperCase, 10, [](int) { return 0u; }, 0, {}},
        ColourCase{"LowerTwentyCells", CaseMode::Lowercase, 20, [](int) { return 0u; }, 0, {}},
        ColourCase{"SentenceFiveCells",
                   CaseMode::SentenceCase,
                   5,
                   [](int) { return 10u; },
                   10,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// Twelve cells draw twelve colours for eleven blocks, so block 0 is painted twice and the others
// once.
TEST_F(ProgressTest, AfterIndexTenTheBarStartsAgainAtZero) {
    fillColumn(12);
    run(CaseMode::Uppercase);
    // Colours 0…11 in drawing order: the twelfth repaints block 0.
    EXPECT_EQ(block(0).backColor(), CountingRandom::colour(11));
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(block(k).backColor(), CountingRandom::colour(k)) << "block " << k;
}

// Each run installs a fresh counter, so the colours start from 0 again as well. Had the second
// press gone on from block 1, colour 10 would be in block 0 and colour 11 in block 1.
TEST_F(ProgressTest, EachPressStartsTheBarAtBlockZeroAgain) {
    fillColumn(12);
    run(CaseMode::Uppercase);
    run(CaseMode::Uppercase);
    EXPECT_EQ(block(0).backColor(), CountingRandom::colour(11));
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(block(k).backColor(), CountingRandom::colour(k)) << "block " << k;
}

// Below ten cells the bar is filled in one go, and the fill stops at block 9. Block 10 is reached
// only by stepping, as in the twelve-cell runs.
TEST_F(ProgressTest, BarFillPaintsBlocksZeroToNineInOrder) {
    fillColumn(3);
    run(CaseMode::Uppercase);
    for (int k = 0; k <= 9; ++k)
        EXPECT_EQ(block(k).backColor(), CountingRandom::colour(k)) << "block " << k;
    EXPECT_FALSE(block(10).visible());
}

TEST_F(ProgressTest, PercentageRoundsHalvesToEven) {
    fillColumn(8);
    run(CaseMode::Uppercase);
    EXPECT_EQ(percentAtWrite,
              (std::vector<std::string>{"", "12%", "25%", "38%", "50%", "62%", "75%", "88%"}));
    EXPECT_EQ(caption(u"Label4"), "100%");
}

// Ordinary rounding away from the halves: 33.3 goes down to 33 and 66.7 goes up to 67. Proper case
// also counts a cell after its write.
TEST_F(ProgressTest, PercentageOverThreeCells) {
    fillColumn(3);
    run(CaseMode::ProperCase);
    EXPECT_EQ(percentAtWrite, (std::vector<std::string>{"", "33%", "67%"}));
    EXPECT_EQ(caption(u"Label4"), "100%");
}

TEST_F(ProgressTest, SentenceCaseWidensTheFrameBeforeEachWrite) {
    const double framewidth = dialog().framewidth;
    // With a frame width of zero the comparisons below would pass without proving anything.
    ASSERT_GT(framewidth, 0);
    fillColumn(4);
    run(CaseMode::SentenceCase);
    // Sentence case counts the cell in hand before writing it, so the samples at write k show k
    // quarters of the width, and the first percentage is 25% and not empty.
    ASSERT_EQ(widthAtWrite.size(), 4u);
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(widthAtWrite[k - 1], static_cast<float>(framewidth / 4 * k), 1e-3);
    EXPECT_NEAR(control(u"Frame1").width(), framewidth, 1e-3);
    // Before the first cell: the bar filled, the frame at zero.
    EXPECT_EQ(percentAtWrite.front(), "25%");
}

TEST_F(ProgressTest, SentenceCaseStartsTheFrameAtZero) {
    fillColumn(3);
    // An arbitrary width that the run has to replace, so that the zero seen later is the run's
    // doing.
    control(u"Frame1").setWidth(123);
    chooseMode(CaseMode::SentenceCase);
    // Stays at -1 if the timer does not fire, so a missed yield cannot pass for a width of zero.
    double atFirstYield = -1;
    // Queued before the press, so it fires at the first chance the run gives to the event loop,
    // before the frame has been widened for a cell.
    QTimer::singleShot(0, form().window(), [&] { atFirstYield = control(u"Frame1").width(); });
    pressOK();
    EXPECT_EQ(atFirstYield, 0);
}

// Unlike sentence case, this mode does not reset the frame first: the 123 set here is still there
// at the first write. The later samples show one and two thirds, the cells already finished.
TEST_F(ProgressTest, LowercaseWidensTheFrameAfterEachWrite) {
    const double framewidth = dialog().framewidth;
    fillColumn(3);
    control(u"Frame1").setWidth(123);
    run(CaseMode::Lowercase);
    ASSERT_EQ(widthAtWrite.size(), 3u);
    EXPECT_NEAR(widthAtWrite[0], 123, 1e-3);
    EXPECT_NEAR(widthAtWrite[1], static_cast<float>(framewidth / 3 * 1), 1e-3);
    EXPECT_NEAR(widthAtWrite[2], static_cast<float>(framewidth / 3 * 2), 1e-3);
    EXPECT_NEAR(control(u"Frame1").width(), framewidth, 1e-3);
}

// The text is compared character for character, with its spelling, capitals and trailing spaces,
// since the cell address is joined straight onto it.
struct StatusCase {
    CaseMode mode;
    const char* text;
};

class StatusLineTest : public ProgressTest, public ::testing::WithParamInterface<StatusCase> {};

// The status is set before the write it announces, so the sample at a write already names that
// cell, with its book and sheet. The line is empty again once the run ends.
TEST_P(StatusLineTest, NamesTheModeAndTheCellThenClears) {
    fillColumn(2);
    run(GetParam().mode);
    const std::string text = GetParam().text;
    EXPECT_EQ(statusAtWrite,
              (std::vector<std::string>{text + "[Book1]Sheet1!$A$1", text + "[Book1]Sheet1!$A$2"}));
    EXPECT_EQ(caption(u"Label1"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StatusLineTest,
    ::testing::Values(StatusCase{CaseMode::Uppercase, "UPPERCASE : WRITTING IN CELL..."},
                      StatusCase{CaseMode::ProperCase, "Proper Case : Writting In Cell "},
                      StatusCase{CaseMode::Lowercase, "lower case : writting in Cell "},
                      StatusCase{CaseMode::SentenceCase,
                                 "Sentence case : Writting in cell.....  "}));

// Pointers to members let one test body check the separate start and last fields that each mode
// keeps.
struct ClockCase {
    CaseMode mode;
    std::int32_t Form1::*start;
    std::int32_t Form1::*last;
};

class ElapsedTimeTest : public ProgressTest, public ::testing::WithParamInterface<ClockCase> {};

// Two writes move the clock from 10.5 to 11.5. The ends are rounded first, halves to even, giving
// 10 and 12, so the label says 2 seconds although one second passed. Rounding the difference would
// give 1.
TEST_P(ElapsedTimeTest, CountsWholeSecondsRoundedSeparately) {
    fillColumn(2);
    now = 10.5; // rounds to 10
    log->onWrite = nullptr;
    chooseMode(GetParam().mode);
    log->onWrite = [this](const std::string&) {
        now += 0.5;
    };
    pressOK();
    // The last reading was 11.5, which rounds to 12.
    EXPECT_EQ(dialog().*GetParam().start, 10);
    EXPECT_EQ(dialog().*GetParam().last, 12);
    EXPECT_EQ(caption(u"Label6"), "Elapsed time : 2 sec.");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ElapsedTimeTest,
    ::testing::Values(ClockCase{CaseMode::Uppercase, &Form1::upperstart, &Form1::upperlast},
                      ClockCase{CaseMode::ProperCase, &Form1::properstart, &Form1::properlast},
                      ClockCase{CaseMode::Lowercase, &Form1::lowerstart, &Form1::lowerlast},
                      ClockCase{CaseMode::SentenceCase, &Form1::sentencestart,
                                &Form1::sentencelast}));

// The three writes take the clock through 0.2 and 1.2 to 2.2. The start rounds to 86399 and the
// end to 2, and 2 - 86399 is negative, so a day of 86400 seconds has to be added to reach 3.
TEST_F(ProgressTest, ElapsedTimeAcrossMidnightCountsForward) {
    fillColumn(3);
    now = 86399.2;
    log->onWrite = [this](const std::string&) {
        now = std::fmod(now + 1.0, 86400.0);
    };
    pressOK();
    EXPECT_EQ(dialog().upperstart, 86399);
    EXPECT_EQ(dialog().upperlast, 2);
    EXPECT_EQ(caption(u"Label6"), "Elapsed time : 3 sec.");
}

TEST_F(ProgressTest, OtherModesClocksAreLeftAlone) {
    // Marker values in another mode's fields. A lowercase run may write its own pair only, and the
    // fixture's clock of 1000 shows up there.
    dialog().properstart = 7;
    dialog().properlast = 9;
    fillColumn(2);
    run(CaseMode::Lowercase);
    EXPECT_EQ(dialog().properstart, 7);
    EXPECT_EQ(dialog().properlast, 9);
    EXPECT_EQ(dialog().lowerstart, 1000);
}

} // namespace
} // namespace quillet::driver::test
