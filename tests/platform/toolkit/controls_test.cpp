/*
 * Checks form controls through real Qt widgets: simulated mouse input goes in, and handler logs,
 * widget properties and grabbed pixels come out. The fixture shows a form whose load handler
 * builds the sample, so a test starts with the controls in place and finds them by name. Handlers
 * append a line to one shared log, which tests clear between steps and compare whole, so a
 * missing, extra or misplaced event fails. Positions and sizes are in form units, fifteen to a
 * pixel, while mouse points and image coordinates are in pixels.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "gui_support.h"
#include "platform/toolkit/colour.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"

namespace quillet::toolkit {
namespace {

using testing::centreOf;
using testing::clickAt;
using testing::Log;

// The colour bar of the dialog: a frame with a shape behind eleven blocks,
// plus a help label, an option and a command button.
class ControlsTest : public ::testing::Test {
protected:
    // The load handler has to be set before the form is shown, since showing it is what runs
    // build(). If showing fails, the fatal assertion keeps the test body from running against
    // missing controls.
    void SetUp() override {
        m_form.setClientSize(7051, 3014);
        m_form.setBackColor(rgb(255, 255, 192));
        m_form.setOnLoad([this] { build(); });
        ASSERT_TRUE(testing::showActive(m_form));
    }

    void build() {
        auto& frame = m_form.add<Frame>(u"Frame1");
        frame.move(2760, 1850, 3800, 400);
        frame.setCaption(u"color bar");
        frame.setBackColor(rgb(255, 255, 192));
        frame.setForeColor(systemWindowText);
        frame.setOnClick([this] { m_log.push_back("Frame1.Click"); });
        auto& shape = m_form.add<Shape>(u"Shape1", &frame);
        shape.move(0, 120, 4170, 375);
        shape.setFillColor(rgb(192, 255, 192));
        shape.setFillStyle(Shape::solidFill);
        shape.setBorderColor(rgb(0, 0, 255));
        for (int k = 0; k <= 10; ++k) {
            auto& block = m_form.addElement<Label>(u"Label2", k, &frame);
            // Block 0 has its own position; the others step by their width, so block 4 starts at
            // 407 + 374 * 3 = 1529. Block 0 ends at 35 + 374 = 409, two units past the start of
            // block 1.
            block.move(k == 0 ? 35 : 407 + 374 * (k - 1), 132, 374, 330);
            // Blocks start hidden. The click and paint tests depend on this to reach the shape
            // behind them.
            block.setVisible(false);
        }
        // One handler serves all eleven blocks and is told the index, so a click on block 4 logs
        // "Label2.Click 4".
        m_form.controlArray<Label>(u"Label2").setOnClick(
            [this](int index) { m_log.push_back("Label2.Click " + std::to_string(index)); });

        auto& help = m_form.add<Label>(u"Label3");
        help.move(121, 2420, 6424, 470);
        help.setCaption(u"Help");
        help.setBackColor(rgb(192, 255, 255));
        // Logs button and shift as plain numbers and ignores the position, so expected entries do
        // not depend on where in the label the release falls.
        help.setOnMouseUp([this](std::int16_t button, std::int16_t shift, float, float) {
            m_log.push_back("Label3.MouseUp " + std::to_string(button) + " " +
                            std::to_string(shift));
        });
        help.setOnClick([this] { m_log.push_back("Label3.Click"); });

        const struct {
            const char16_t* name;
            const char16_t* caption;
            Colour back, fore, face;
            int left;
        } options[] = {
            {u"Option1", u"UPPERCASE", rgb(255, 192, 255), rgb(128, 0, 0), rgb(128, 0, 128), 120},
            {u"Option2", u"Proper Case", rgb(192, 255, 255), rgb(0, 0, 255), rgb(0, 128, 128),
             1815},
            {u"Option3", u"lowercase", rgb(224, 224, 224), rgb(64, 64, 64), rgb(64, 64, 64), 3510},
            {u"Option4", u"Sentence case", rgb(255, 224, 192), rgb(255, 128, 0), rgb(255, 192, 128),
             5205},
        };
        for (const auto& o : options) {
            auto& option = m_form.add<OptionButton>(o.name);
            option.move(o.left, 363, 1700, 375);
            option.setCaption(o.caption);
            option.setBackColor(o.back);
            option.setForeColor(o.fore);
            option.setFacePictureColour(o.face);
        }
        // OptionThatIsOnLooksPressed relies on this: Option1 is its pressed sample and Option2,
        // left off, its raised one.
        m_form.find<OptionButton>(u"Option1")->setValue(true);
        auto& text = m_form.add<TextBox>(u"Text1");
        text.move(120, 693, 6775, 735);
        text.setBackColor(rgb(255, 255, 192));
        text.setText(u"hello world\r\nsecond line");
        const struct {
            const char16_t* name;
            const char16_t* caption;
            Colour back, face;
            int left;
        } buttons[] = {
            {u"OKButton", u"OK", rgb(192, 255, 192), rgb(106, 90, 205), 120},
            {u"CancelButton", u"Close", rgb(255, 128, 128), rgb(101, 67, 33), 960},
            {u"Command1", u"About", rgb(192, 192, 255), rgb(143, 0, 255), 1800},
        };
        for (const auto& b : buttons) {
            auto& button = m_form.add<CommandButton>(b.name);
            button.move(b.left, 1925, 855, 375);
            button.setCaption(b.caption);
            button.setBackColor(b.back);
            button.setFacePictureColour(b.face);
        }
    }

    // k must be 0 to 10, the indices build() creates, because the result of find() is dereferenced
    // unchecked.
    Label& block(int k) { return *m_form.find<Label>(u"Label2", k); }
    // Centre of a control in the form's pixels, fit both for clickAt() on the window and for
    // looking up a pixel in a grab of it.
    QPoint at(const Control& c) { return centreOf(c, m_form); }

    Form m_form;
    Log m_log;
};

// A QLabel left to detect the format itself would take this caption for rich text and swallow the
// tags. The caption must also read back unchanged from the control.
TEST_F(ControlsTest, LabelShowsPlainText) {
    auto& help = *m_form.find<Label>(u"Label3");
    help.setCaption(u"<b>Book1</b> & co");
    auto* widget = qobject_cast<QLabel*>(help.widget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->textFormat(), Qt::PlainText);
    EXPECT_EQ(widget->text(), QStringLiteral("<b>Book1</b> & co"));
    EXPECT_EQ(help.caption(), u"<b>Book1</b> & co");
}

// Buttons are numbered 1 for left, 2 for right and 4 for middle. MouseUp comes before Click, and
// the middle button gives MouseUp alone.
TEST_F(ControlsTest, LabelMouseUpNamesTheButton) {
    auto& help = *m_form.find<Label>(u"Label3");
    const struct {
        Qt::MouseButton button;
        Log expected;
    } cases[] = {
        {Qt::LeftButton, {"Label3.MouseUp 1 0", "Label3.Click"}},
        {Qt::RightButton, {"Label3.MouseUp 2 0", "Label3.Click"}},
        {Qt::MiddleButton, {"Label3.MouseUp 4 0"}},
    };
    for (const auto& c : cases) {
        m_log.clear();
        testing::click(help, c.button);
        EXPECT_EQ(m_log, c.expected) << int(c.button);
    }
    m_log.clear();
    // Shift held down turns the second number into 1; the click still follows.
    QTest::mouseClick(help.widget(), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(m_log, (Log{"Label3.MouseUp 1 1", "Label3.Click"}));
}

// A click is a press and a release of one button, the release inside the
// control; the label, the frame and the form count it alike.
TEST_F(ControlsTest, AClickEndsInsideWithTheButtonItBeganWith) {
    Control& help = *m_form.find<Label>(u"Label3");
    Control& frame = *m_form.find<Frame>(u"Frame1");
    // Relative to the widget's own top left corner, so it lies outside a control of any size.
    const QPoint outside(-5, -5);
    const struct {
        Control* control;
        Qt::MouseButton released;
        bool inside;
        // A left release outside still gives the label its MouseUp, but no Click. Releasing the
        // right button after a left press gives neither, even inside.
        Log expected;
    } cases[] = {
        {&help, Qt::LeftButton, true, {"Label3.MouseUp 1 0", "Label3.Click"}},
        {&help, Qt::LeftButton, false, {"Label3.MouseUp 1 0"}},
        {&help, Qt::RightButton, true, {}},
        {&frame, Qt::LeftButton, true, {"Frame1.Click"}},
        {&frame, Qt::LeftButton, false, {}},
        {&frame, Qt::RightButton, true, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        m_log.clear();
        QWidget* widget = c.control->widget();
        const QPoint centre = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(widget, c.released, {}, c.inside ? centre : outside);
        // Compared before the closing release below, which can log a MouseUp of its own; the next
        // pass clears that away.
        EXPECT_EQ(m_log, c.expected) << "case " << i;
        // A release of another button leaves the press; its own ends it.
        QTest::mouseRelease(widget, Qt::LeftButton, {}, outside);
    }
}

TEST_F(ControlsTest, ClicksOnTheShapeAndHiddenBlocksReachTheFrame) {
    // The centre of block 0 is at 35 + 187 = 222 across, within the shape's 4170. The shape has no
    // click handler, so the frame behind it must get the click.
    const QPoint onFirstBlock = at(block(0));
    clickAt(m_form.window(), onFirstBlock); // hidden: the shape is there
    EXPECT_EQ(m_log, (Log{"Frame1.Click"}));

    m_log.clear();
    block(0).setVisible(true);
    block(4).setVisible(true);
    // A visible block takes the click for itself; a Frame1.Click entry as well would make the log
    // differ.
    clickAt(m_form.window(), at(block(4)));
    EXPECT_EQ(m_log, (Log{"Label2.Click 4"}));

    m_log.clear();
    clickAt(m_form.window(), at(block(5))); // still hidden
    EXPECT_EQ(m_log, (Log{"Frame1.Click"}));
}

TEST_F(ControlsTest, ShapePaintsItsFillAndBorder) {
    const QImage image = m_form.window()->grab().toImage();
    // Block 2 is centred at 781 + 187 = 968 across and 132 + 165 = 297 down in the frame, well
    // clear of the shape's border.
    const QPoint inside = at(block(2)); // blocks hidden: the shape shows
    EXPECT_EQ(image.pixelColor(inside), QColor(192, 255, 192));
    Control& shape = *m_form.control(u"Shape1");
    // The top row of the shape's widget, 50 pixels along to stay away from the corner, mapped to
    // window coordinates because the image is of the whole window.
    const QPoint topEdge = shape.widget()->mapTo(m_form.window(), QPoint(50, 0));
    EXPECT_EQ(image.pixelColor(topEdge), QColor(0, 0, 255));

    auto& fill = *m_form.find<Shape>(u"Shape1");
    fill.setFillColor(rgb(10, 20, 30));
    // A grab is a still picture, so each change needs a new one to be seen.
    EXPECT_EQ(m_form.window()->grab().toImage().pixelColor(inside), QColor(10, 20, 30));
    fill.setFillStyle(Shape::transparentFill);
    // With a transparent fill the frame's own background shows through.
    EXPECT_EQ(m_form.window()->grab().toImage().pixelColor(inside), QColor(255, 255, 192));
}

TEST_F(ControlsTest, ButtonFacesAreGradientsWhiteInTheMiddle) {
    QWidget* ok = m_form.control(u"OKButton")->widget();
    const QImage face = ok->grab().toImage();
    // Along a row clear of caption and bevel: lightest in the middle, the
    // face colour growing towards both ends.
    const int y = 4;
    // The button is 855 / 15 = 57 pixels wide, so the middle is column 28 and the two side samples
    // are columns 3 and 53, each three pixels in from its edge. That symmetry is what allows the
    // near-equal comparison of their reds below.
    const QColor middle = face.pixelColor(face.width() / 2, y);
    const QColor nearLeft = face.pixelColor(3, y);
    const QColor nearRight = face.pixelColor(face.width() - 4, y);
    EXPECT_GT(middle.lightness(), nearLeft.lightness());
    EXPECT_GT(middle.lightness(), nearRight.lightness());
    EXPECT_GE(middle.red(), 250);
    EXPECT_GE(middle.green(), 250);
    EXPECT_GE(middle.blue(), 250);
    // Slate blue: blue stays high while red and green fall off.
    EXPECT_LT(nearLeft.red(), nearLeft.blue());
    EXPECT_NEAR(nearLeft.red(), nearRight.red(), 2);
}

TEST_F(ControlsTest, OptionThatIsOnLooksPressed) {
    QWidget* on = m_form.control(u"Option1")->widget();
    QWidget* off = m_form.control(u"Option2")->widget();
    const QImage onImage = on->grab().toImage();
    const QImage offImage = off->grab().toImage();
    // A raised bevel is light at the top left, a pressed one dark.
    EXPECT_LT(onImage.pixelColor(0, 0).lightness(), 100);
    EXPECT_GT(offImage.pixelColor(0, 0).lightness(), 200);
}

TEST_F(ControlsTest, CaptionsAndBoldReachTheWidgets) {
    auto& ok = *m_form.find<CommandButton>(u"OKButton");
    ok.setFontBold(true);
    // Asks the widget's own font, so a control that merely remembered the setting would fail.
    EXPECT_TRUE(ok.widget()->font().bold());
    ok.setFontBold(false);
    EXPECT_FALSE(ok.widget()->font().bold());
    // Lower case on purpose: the control was added as "Option4", and lookup by name ignores case.
    auto& option = *m_form.find<OptionButton>(u"option4");
    option.setFontSize(11);
    EXPECT_EQ(option.fontSize(), 11);
    EXPECT_EQ(option.widget()->font().pointSizeF(), 11);
    // Changing the font must leave the caption and colours from build() alone.
    EXPECT_EQ(option.caption(), u"Sentence case");
    EXPECT_EQ(option.backColor(), rgb(255, 224, 192));
}

TEST_F(ControlsTest, SystemColoursFollowThePalette) {
    // System colours are looked up in the application palette when converted, while an rgb()
    // colour passes through with its own components.
    EXPECT_EQ(toQColor(systemButtonFace), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(toQColor(systemWindowBackground), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(toQColor(systemWindowText), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(toQColor(systemButtonText), QApplication::palette().color(QPalette::ButtonText));
    EXPECT_EQ(toQColor(rgb(1, 2, 3)), QColor(1, 2, 3));
    auto& label = *m_form.find<Label>(u"Label3");
    label.setBackColor(systemButtonFace);
    EXPECT_EQ(label.backColor(), systemButtonFace); // the value set, not the resolved one
}

// A look at the whole sample; set QUILLET_TOOLKIT_SNAPSHOT to a PNG path to
// keep the picture.
TEST_F(ControlsTest, SampleFormGrabs) {
    // The formula stays within 0 to 255 for the even blocks used: block 2 gets (80, 215, 40) and
    // block 10 gets (160, 55, 200).
    for (int k = 0; k <= 10; k += 2)
        block(k).setBackColor(rgb(40 * (k % 6), 255 - 20 * k, 20 * k));
    for (int k = 0; k <= 10; k += 2)
        block(k).setVisible(true);
    m_form.find<CommandButton>(u"OKButton")->setFocus();
    m_form.find<CommandButton>(u"OKButton")->setFontBold(true);
    m_form.circle(6200, 2700, 200, rgb(255, 0, 0));
    const QImage image = m_form.window()->grab().toImage();
    // 7051 / 15 is about 470.07 and 3014 / 15 about 200.93, which round to 470 by 201. The grabbed
    // image counts device pixels, so the numbers hold for a display scale of one.
    EXPECT_EQ(image.size(), QSize(470, 201));
    // With the variable unset nothing is written, and the size is all this test asserts. When it
    // is set, a failed save fails the test.
    if (const char* path = std::getenv("QUILLET_TOOLKIT_SNAPSHOT")) {
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(path)));
    }
}

} // namespace
} // namespace quillet::toolkit
