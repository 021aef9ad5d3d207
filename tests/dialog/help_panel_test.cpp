/*
 * Checks the scrolling help text by clicking the label with real mouse events and calling the
 * timer handler directly, so no test waits for the clock. A left or middle click starts the text
 * or, once it runs, jumps to the next one; a right click changes only colour and weight. Caption,
 * colour, weight and helpindex are read back after each step. Tests of colours replace the random
 * source first, because three draws make one colour.
 */
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>

#include "tests/dialog/host_dialog_fixture.h"

namespace quillet::dialog::test {
namespace {

using toolkit::rgb;

// Expected captions, compared character for character, with helpindex n standing for entry n - 1.
// Their lengths of 78, 167, 131, 237 and 124 characters set the tick counts used below, so
// rewording one means recounting those.
const std::array<std::u16string, 5> kHelpTexts{
    u"     To change case, click the options provided from top buttons and press OK.",
    u"     You can select the sentence\\words within above textbox and change the case. In "
    u"case you have selected more then one cells, only active cell's case will be change.",
    u"     To uninstall this com-addins, Remove it from Add or Remove Programms from Control "
    u"Panel or un-tickmarked from Com-Addins menu.",
    u"     While this com-addins is busy with changing case in one sheet, you can switch to "
    u"another sheet and perform case change to this sheet and so on. It will temperorily "
    u"paused previous job and latest job will be executed first to finish.",
    u"     Pressing About button will display version info and scroll form's caption and "
    u"animate circle within form's left corner.",
};

class HelpPanelTest : public HostDialogTest {
protected:
    toolkit::Label& label3() { return control<toolkit::Label>(u"Label3"); }
    toolkit::Timer& timer2() { return control<toolkit::Timer>(u"Timer2"); }
    void release(Qt::MouseButton button) { QTest::mouseClick(label3().widget(), button); }
    std::u16string caption() { return label3().caption(); }
    // Ticks driven by hand: the timer's own pace is 200 ms.
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            dialog().Timer2_Timer();
    }
};

TEST_F(HelpPanelTest, RightButtonRecoloursAndTogglesBoldWithoutStarting) {
    // Two colours' worth of draws, each scaled to 255 and rounded: 0.6, 0.4 and 0.8 give 153, 102
    // and 204 for the second click.
    FixedDraws random({0.0f, 0.99999994f, 0.2f, 0.6f, 0.4f, 0.8f});
    ASSERT_EQ(caption(), u"Help");
    ASSERT_EQ(timer2().interval(), 0);
    const bool bold = label3().fontBold();
    release(Qt::RightButton);
    EXPECT_EQ(caption(), u"Help");
    EXPECT_EQ(timer2().interval(), 0);
    EXPECT_EQ(label3().foreColor(), rgb(0, 255, 51));
    EXPECT_EQ(label3().fontBold(), !bold);
    release(Qt::RightButton);
    EXPECT_EQ(label3().foreColor(), rgb(153, 102, 204));
    EXPECT_EQ(label3().fontBold(), bold);
    EXPECT_EQ(caption(), u"Help");
    EXPECT_EQ(dialog().helpindex, 1);
}

TEST_F(HelpPanelTest, LeftOrMiddleButtonStartsThePanel) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::LeftButton ? "left" : "middle");
        // Without the reload the second pass would click a running panel and get the next text
        // instead of a start.
        connect->Hide();
        connect->Show(); // a fresh load: idle again
        ASSERT_EQ(caption(), u"Help");
        const toolkit::Colour colour = label3().foreColor();
        release(button);
        EXPECT_EQ(caption(), kHelpTexts[0]);
        EXPECT_EQ(timer2().interval(), 200);
        EXPECT_TRUE(timer2().enabled());
        EXPECT_EQ(dialog().helpindex, 1);
        EXPECT_EQ(label3().foreColor(), colour);
    }
}

TEST_F(HelpPanelTest, EachTextShortensByOneUntilItsLastCharacterThenTheNextComes) {
    FixedDraws random({0.2f, 0.6f, 0.4f});
    release(Qt::LeftButton);
    const bool boldBefore = label3().fontBold();
    ASSERT_FALSE(boldBefore);
    for (std::size_t k = 1; k <= 77; ++k) {
        tick();
        ASSERT_EQ(caption(), kHelpTexts[0].substr(k)) << "tick " << k;
    }
    EXPECT_EQ(caption(), u".");
    // Neither the start nor the 77 ticks drew a colour, so the change of text on the next tick
    // uses the list from its first value.
    EXPECT_EQ(random.taken(), 0u);
    tick();
    // A text that comes by tick has already lost its first character: 166 of 167 are left.
    EXPECT_EQ(caption(), kHelpTexts[1].substr(1));
    EXPECT_EQ(caption().front(), u' ');
    EXPECT_EQ(caption().size(), 166u);
    EXPECT_EQ(label3().foreColor(), rgb(51, 153, 102));
    EXPECT_TRUE(label3().fontBold());
    EXPECT_EQ(dialog().helpindex, 2);
}

TEST_F(HelpPanelTest, AFullCycleTakes732TicksAndComesBackToTheFirstText) {
    release(Qt::LeftButton);
    std::vector<std::pair<int, int>> changes; // tick, helpindex
    int index = dialog().helpindex;
    // The first text starts whole, so its change comes at tick 78, not 77. The state after tick 1
    // therefore returns 732 ticks later, at tick 733.
    for (int t = 1; t <= 733; ++t) {
        tick();
        if (dialog().helpindex != index) {
            index = dialog().helpindex;
            changes.emplace_back(t, index);
        }
    }
    // A text of n characters stands for n - 1 ticks.
    const std::vector<std::pair<int, int>> expected{
        {78, 2}, {78 + 166, 3}, {78 + 166 + 130, 4}, {78 + 166 + 130 + 236, 5}, {733, 1}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(caption(), kHelpTexts[0].substr(1));
}

TEST_F(HelpPanelTest, ClickWhileScrollingJumpsToTheWholeNextTextInANewColour) {
    release(Qt::LeftButton);
    tick(77 + 166 + 40); // well into help3
    ASSERT_EQ(dialog().helpindex, 3);
    ASSERT_EQ(caption(), kHelpTexts[2].substr(40));
    // Set up only now, since the two text changes on the way here draw colours too and would shift
    // the values.
    FixedDraws random({0.6f, 0.4f, 0.2f});
    release(Qt::LeftButton);
    // Unlike a change by tick, a click shows the text uncut; the next tick takes the first
    // character.
    EXPECT_EQ(caption(), kHelpTexts[3]);
    EXPECT_EQ(label3().foreColor(), rgb(153, 102, 51));
    EXPECT_EQ(dialog().helpindex, 4);
    tick();
    EXPECT_EQ(caption(), kHelpTexts[3].substr(1));
    EXPECT_EQ(dialog().helpindex, 4);
}

TEST_F(HelpPanelTest, ClicksCycleTheIndexRoundFromFiveToOne) {
    release(Qt::LeftButton);
    std::vector<int> seen;
    // The start already shows text 1, so the fifth click wraps to it and the sixth proves that the
    // cycle goes on.
    for (int i = 0; i < 6; ++i) {
        release(Qt::MiddleButton);
        seen.push_back(dialog().helpindex);
        ASSERT_EQ(caption(), kHelpTexts[static_cast<std::size_t>(seen.back() - 1)]);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 1, 2}));
}

} // namespace
} // namespace quillet::dialog::test
