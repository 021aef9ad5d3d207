// The window a load builds, read back from its widgets.

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/dialog/connection_fixture.h"
#include "tests/support/stepped_clock.h"

namespace quillet::addin::test {
namespace {

class LayoutTest : public ConnectionTest {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the tests may use form()
    // without checking again that it is loaded.
    void SetUp() override {
        ConnectionTest::SetUp();
        connect->Show();
        ASSERT_NE(connect->dialog(), nullptr);
        ASSERT_TRUE(form().loaded());
    }

    // The search goes through all descendants, so blocks inside Frame1 are found as well as direct
    // children of the window. A missing name is recorded as a failure but null is still returned,
    // because a fatal assertion cannot be used in a function that returns a value.
    QWidget* widget(const QString& objectName) {
        QWidget* found = form().window()->findChild<QWidget*>(objectName);
        EXPECT_NE(found, nullptr) << objectName.toStdString();
        return found;
    }

    // Made before the load, so the dialog's timers wait on it.
    quillet::test::SteppedClock clock;
};

TEST_F(LayoutTest, WindowHasTheStoredCaptionAndClientSize) {
    EXPECT_EQ(form().outerWindow()->windowTitle(), QStringLiteral("Quillet"));
    // 7051 x 3014 twips at 15 twips a pixel.
    EXPECT_EQ(form().window()->size(), QSize(470, 201));
}

TEST_F(LayoutTest, FreshLoadShowsHelpNoStatusNoBlocksAndUppercaseOn) {
    EXPECT_EQ(control(u"Label3").caption(), u"Help");
    for (const char16_t* name : {u"Label1", u"Label4", u"Label5", u"Label6"})
        EXPECT_EQ(control(name).caption(), u"") << std::string(name, name + 6);
    // The array has eleven blocks, with indexes 0 to 10 inclusive.
    for (int k = 0; k <= 10; ++k) {
        QWidget* block = widget(QStringLiteral("Label2_%1").arg(k));
        EXPECT_FALSE(block->isVisible()) << k;
    }
    EXPECT_TRUE(control<toolkit::OptionButton>(u"Option1").value());
    for (const char16_t* name : {u"Option2", u"Option3", u"Option4"})
        EXPECT_FALSE(control<toolkit::OptionButton>(name).value());
    EXPECT_EQ(control<toolkit::TextBox>(u"Text1").text(), u"");
}

TEST_F(LayoutTest, ColourBlocksStandSideBySideAndTheLastIsAlmostWhollyClipped) {
    QWidget* frame = widget(QStringLiteral("Frame1"));
    std::vector<QRect> blocks;
    for (int k = 0; k <= 10; ++k) {
        QWidget* block = widget(QStringLiteral("Label2_%1").arg(k));
        EXPECT_EQ(block->parentWidget(), frame) << k;
        blocks.push_back(block->geometry());
    }
    // QRect::right() is the last column inside the rectangle, so right() + 1 is where the next
    // block would start with no gap. Each edge is rounded from twips by itself, which is why a
    // difference of one pixel either way is accepted.
    for (std::size_t k = 1; k < blocks.size(); ++k) {
        // Adjacent: no gap and no overlap beyond the rounding of one pixel.
        EXPECT_LE(std::abs(blocks[k].left() - (blocks[k - 1].right() + 1)), 1) << k;
        EXPECT_EQ(blocks[k].top(), blocks[0].top());
    }
    // The part of the last block inside the frame is what can be seen: 27 twips at 15 a pixel is
    // 1.8 pixels, hence more than 0 and at most 2.
    const QRect shown = blocks[10].intersected(frame->rect());
    EXPECT_GT(shown.width(), 0);
    EXPECT_LE(shown.width(), 2); // 27 twips of 374
    EXPECT_LT(shown.width(), blocks[10].width());
    // The blocks before it are shown whole.
    EXPECT_EQ(blocks[9].intersected(frame->rect()).width(), blocks[9].width());
}

TEST_F(LayoutTest, ShapeLiesBehindTheColourBlocks) {
    QWidget* frame = widget(QStringLiteral("Frame1"));
    QWidget* shape = widget(QStringLiteral("Shape1"));
    EXPECT_EQ(shape->parentWidget(), frame);
    // Siblings stack in the order of the parent's children, the last on top.
    const QObjectList stack = frame->children();
    // indexOf gives -1 for a widget that is not in the list, so a block outside the frame would
    // fail here too. The shape's own place is known to be valid from the parent check above.
    for (int k = 0; k <= 10; ++k)
        EXPECT_LT(stack.indexOf(shape), stack.indexOf(widget(QStringLiteral("Label2_%1").arg(k))))
            << k;
    // A block that is shown covers the shape where they overlap.
    toolkit::Control* label = form().control(u"Label2", 5);
    ASSERT_NE(label, nullptr);
    // childAt passes over hidden widgets, and the blocks are hidden after a load, so this one has
    // to be shown before the frame can be asked what lies on top.
    label->setVisible(true);
    EXPECT_EQ(frame->childAt(label->widget()->geometry().center()), label->widget());
}

TEST_F(LayoutTest, TabOrderRunsThroughTheFocusTakingControls) {
    const QStringList focusable{"Option1", "Option2",  "Option3",      "Option4",
                                "Text1",   "OKButton", "CancelButton", "Command1"};
    QStringList order;
    QWidget* start = widget(QStringLiteral("Option1"));
    QWidget* w = start;
    // The focus chain is a ring through all widgets of the window, including ones that take no
    // focus, so only the listed names are kept. The test comes at the end of the loop because the
    // walk begins at the widget it stops at.
    do {
        if (focusable.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    EXPECT_EQ(order, focusable);
}

TEST_F(LayoutTest, TheTabKeyVisitsTheControlsInTheirTabOrder) {
    QWidget* top = form().outerWindow()->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    control(u"Option1").setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    // One stop for the option group, then round to it again.
    EXPECT_EQ(visited,
              (QStringList{"Option1", "Text1", "OKButton", "CancelButton", "Command1", "Option1"}));
}

TEST_F(LayoutTest, FontsOfTheRowsThatHaveTheirOwn) {
    const auto& option1 = control(u"Option1");
    EXPECT_EQ(option1.fontName(), u"MS Sans Serif");
    EXPECT_NEAR(option1.fontSize(), 8.86, 1e-9);
    EXPECT_FALSE(option1.fontBold());
    const auto& label5 = control(u"Label5");
    EXPECT_NEAR(label5.fontSize(), 7.2, 1e-9);
    EXPECT_TRUE(label5.fontBold());
    EXPECT_TRUE(widget(QStringLiteral("Label5"))->font().bold());
}

// The layout's face has no file here; what stands in for it has to let the
// texts the dialog shows fit their controls (the test runs at 96 dpi).
TEST_F(LayoutTest, TheLongestTextsFitTheirControls) {
    // The widths below are in pixels and depend on the resolution, so the test stops at once if it
    // was started with another setting.
    ASSERT_EQ(qEnvironmentVariable("QT_FONT_DPI"), QStringLiteral("96"));
    const auto widthFor = [](const QFont& font, const QString& text) {
        return QFontMetrics(font).horizontalAdvance(text);
    };
    QWidget* label4 = widget(QStringLiteral("Label4"));
    EXPECT_LE(widthFor(label4->font(), QStringLiteral("100%")), label4->contentsRect().width());
    QWidget* label6 = widget(QStringLiteral("Label6"));
    EXPECT_LE(widthFor(label6->font(), QStringLiteral("Elapsed time : 100 sec.")),
              label6->contentsRect().width());
    // Chosen, a button is bold at 11 points, inside a bevel of two pixels.
    QWidget* option4 = widget(QStringLiteral("Option4"));
    // This is a copy, so the button keeps its own font. The 4 taken from its width is the
    // two-pixel bevel on both sides.
    QFont chosen = option4->font();
    chosen.setBold(true);
    chosen.setPointSizeF(11);
    EXPECT_LE(widthFor(chosen, QStringLiteral("Sentence case")), option4->width() - 4);

    // Each help text starts in whole lines; only the longest needs a third,
    // which the panel's scrolling brings up.
    QWidget* label3 = widget(QStringLiteral("Label3"));
    const QRect lines = label3->contentsRect();
    const QFontMetrics metrics(label3->font());
    // help4 is left out on purpose: it is the longest text, the one that needs the third line.
    const std::u16string* helps[] = {&form1().help1, &form1().help2, &form1().help3,
                                     &form1().help5};
    for (const std::u16string* help : helps) {
        // The rectangle passed in sets the width at which words wrap, but the result may be taller
        // than it. That makes the height a usable measure of whether the text fits.
        const QRect needed =
            metrics.boundingRect(lines, Qt::TextWordWrap, toolkit::toQString(*help));
        EXPECT_LE(needed.height(), lines.height()) << toolkit::toQString(*help).toStdString();
    }
}

TEST_F(LayoutTest, ControlsSitWhereTheLayoutPutsThem) {
    // A few decisive positions, in pixels.
    EXPECT_EQ(widget(QStringLiteral("Option4"))->geometry(), QRect(347, 24, 113, 25));
    EXPECT_EQ(widget(QStringLiteral("Text1"))->geometry(), QRect(8, 46, 452, 49));
    EXPECT_EQ(widget(QStringLiteral("Frame1"))->geometry(), QRect(184, 123, 253, 27));
    EXPECT_EQ(widget(QStringLiteral("Label3"))->geometry(), QRect(8, 161, 428, 32));
}

TEST_F(LayoutTest, BothTimersAreEnabledAndSilent) {
    int ticks = 0;
    for (const char16_t* name : {u"Timer1", u"Timer2"}) {
        auto& timer = control<toolkit::Timer>(name);
        EXPECT_TRUE(timer.enabled());
        EXPECT_EQ(timer.interval(), 0);
        timer.setOnTimer([&ticks] { ++ticks; });
    }
    clock.advance(std::chrono::milliseconds(250));
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
}

TEST_F(LayoutTest, EveryLoadStartsFromTheStoredLayout) {
    control(u"Label3").setCaption(u"changed");
    form().control(u"Label2", 4)->setVisible(true);
    control<toolkit::OptionButton>(u"Option3").setValue(true);
    click(control(u"CancelButton"));
    flushDeletes();
    // If the dialog were still loaded, the next Show would keep the changed controls and the
    // checks below would say nothing about a fresh load.
    ASSERT_FALSE(form().loaded());
    connect->Show();
    EXPECT_EQ(control(u"Label3").caption(), u"Help");
    EXPECT_FALSE(form().control(u"Label2", 4)->visible());
    EXPECT_TRUE(control<toolkit::OptionButton>(u"Option1").value());
    EXPECT_FALSE(control<toolkit::OptionButton>(u"Option3").value());
}

} // namespace
} // namespace quillet::addin::test
