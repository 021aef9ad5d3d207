#include <array>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/dialog/host_dialog_fixture.h"

namespace quillet::dialog::test {
namespace {

using toolkit::rgb;

// The largest draw below 1 and the smallest, with one in between: the
// extremes of both colour rules.
const std::vector<float> kExtremes{0.0f, 0.99999994f, 0.2f};
constexpr toolkit::Colour kFlooredExtremes = rgb(1, 255, 52);
constexpr toolkit::Colour kRoundedExtremes = rgb(0, 255, 51);

constexpr std::array<std::u16string_view, 3> kCommandButtons{u"OKButton", u"CancelButton",
                                                             u"Command1"};

using ColourBarTest = HostDialogTest;

TEST_F(ColourBarTest, BoldFollowsTheFocusAcrossTheCommandButtons) {
    ASSERT_TRUE(activate());
    control(u"OKButton").setFocus();
    // Each Tab moves on in tab order: OK, Close, About, then on to a
    // control that is none of the three.
    const std::array<std::u16string_view, 4> focused{u"OKButton", u"CancelButton", u"Command1",
                                                     u""};
    for (std::size_t step = 0; step < focused.size(); ++step) {
        for (std::u16string_view name : kCommandButtons)
            EXPECT_EQ(control(name).fontBold(), name == focused[step])
                << "step " << step << " button " << std::string(name.begin(), name.end());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST_F(ColourBarTest, BackgroundClickGivesTheDialogAndItsLabelsOneNewColour) {
    FixedDraws random(kExtremes);
    clickAt(QPoint(3, 3));
    EXPECT_EQ(random.taken(), 3u);
    EXPECT_EQ(form().backColor(), kFlooredExtremes);
    for (std::u16string_view name : {u"Frame1", u"Label4", u"Label5", u"Label6"})
        EXPECT_EQ(control(name).backColor(), kFlooredExtremes)
            << std::string(name.begin(), name.end());
    // Controls outside the scheme keep their own colours.
    EXPECT_NE(control(u"Label3").backColor(), kFlooredExtremes);
    EXPECT_NE(control(u"Text1").backColor(), kFlooredExtremes);
}

TEST_F(ColourBarTest, BackgroundClickErasesWhatWasDrawn) {
    const QPoint spot(3, 3); // clear of every control
    for (float r = 45; r >= 0; r -= 1)
        form().circle(spot.x() * 15.0f, spot.y() * 15.0f, r, rgb(0, 0, 0));
    ASSERT_EQ(form().window()->grab().toImage().pixelColor(spot), QColor(0, 0, 0));
    dialog().Form_Click();
    EXPECT_EQ(form().window()->grab().toImage().pixelColor(spot),
              toolkit::toQColor(form().backColor()));
}

TEST_F(ColourBarTest, ClickOnTheShapeRecoloursOnlyTheShape) {
    const toolkit::Colour dialogColour = form().backColor();
    const toolkit::Colour frameColour = control(u"Frame1").backColor();
    FixedDraws random(kExtremes);
    // The blocks are hidden after a load, so the shape is what lies there.
    clickAt(centreOf(block(0)));
    EXPECT_EQ(control<toolkit::Shape>(u"Shape1").fillColor(), kRoundedExtremes);
    EXPECT_EQ(random.taken(), 3u);
    EXPECT_EQ(form().backColor(), dialogColour);
    EXPECT_EQ(control(u"Frame1").backColor(), frameColour);
    for (int k = 0; k <= 10; ++k)
        EXPECT_FALSE(block(k).visible()) << k;
}

TEST_F(ColourBarTest, ClickOnAnyShownBlockHidesAllElevenAndLeavesTheBar) {
    // Shown or not, every block goes.
    for (int k : {2, 4, 7})
        block(k).setVisible(true);
    const toolkit::Colour shapeColour = control<toolkit::Shape>(u"Shape1").fillColor();
    clickAt(centreOf(block(4)));
    for (int k = 0; k <= 10; ++k)
        EXPECT_FALSE(block(k).visible()) << k;
    EXPECT_TRUE(control(u"Frame1").visible());
    EXPECT_TRUE(control(u"Shape1").visible());
    EXPECT_EQ(control<toolkit::Shape>(u"Shape1").fillColor(), shapeColour);

    // The same place, its block now hidden, belongs to the frame.
    FixedDraws random(kExtremes);
    clickAt(centreOf(block(4)));
    EXPECT_EQ(control<toolkit::Shape>(u"Shape1").fillColor(), kRoundedExtremes);
}

} // namespace
} // namespace quillet::dialog::test
