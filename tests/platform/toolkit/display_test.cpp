#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTime>
#include <QWindow>

#include "gui_support.h"
#include "platform/toolkit/colour.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/runtime.h"
#include "tests/support/stepped_clock.h"

namespace quillet::toolkit {
namespace {

using namespace std::chrono_literals;

using testing::centreOf;
using testing::Log;

std::u16string numbered(const char16_t* prefix, int n) {
    const std::string digits = std::to_string(n);
    return prefix + std::u16string(digits.begin(), digits.end());
}

// A status line over a bar of blocks in a frame, as a run updates them.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setClientSize(6000, 3000);
        m_form.setBackColor(rgb(255, 255, 192));
        m_form.setOnLoad([this] {
            auto& status = m_form.add<Label>(u"Label1");
            status.move(150, 150, 5000, 300);
            status.setCaption(u"ready");
            auto& frame = m_form.add<Frame>(u"Frame1");
            frame.move(150, 1200, 4500, 600);
            frame.setBackColor(rgb(255, 255, 192));
            for (int k = 0; k <= 2; ++k) {
                auto& block = m_form.addElement<Label>(u"Label2", k, &frame);
                block.move(150 + 600 * k, 150, 600, 300);
                block.setBackColor(rgb(0, 0, 255));
                block.setVisible(false);
                block.setOnClick(
                    [this, k] { m_log.push_back("Label2.Click " + std::to_string(k)); });
            }
            frame.setOnClick([this] { m_log.push_back("Frame1.Click"); });
        });
        ASSERT_TRUE(testing::showActive(m_form));
        flushDisplay();
        // The widget itself, held without going through the control, so
        // looking at it pushes nothing.
        m_statusWidget = qobject_cast<QLabel*>(status().widget());
        ASSERT_NE(m_statusWidget, nullptr);
    }

    Label& status() { return *m_form.find<Label>(u"Label1"); }
    Label& block(int k) { return *m_form.find<Label>(u"Label2", k); }

    Form m_form;
    Log m_log;
    QLabel* m_statusWidget = nullptr;
};

TEST_F(DisplayTest, BurstOfCaptionsReachesTheWidgetOnceFlushed) {
    for (int n = 1; n <= 500; ++n) {
        status().setCaption(numbered(u"cell ", n));
        EXPECT_EQ(status().caption(), numbered(u"cell ", n));
    }
    // Nothing has let the display catch up: the widget still shows the start.
    EXPECT_EQ(m_statusWidget->text(), QStringLiteral("ready"));
    flushDisplay();
    EXPECT_EQ(m_statusWidget->text(), QStringLiteral("cell 500"));
}

// A run of 50 us a cell.
TEST_F(DisplayTest, YieldingRunPushesCaptionsAtTheDisplayRate) {
    quillet::test::SteppedClock clock;
    const auto start = clock.now();
    QString shown = m_statusWidget->text();
    int changes = 0;
    const int cells = 2000;
    for (int n = 1; n <= cells; ++n) {
        status().setCaption(numbered(u"cell ", n));
        clock.advance(50us);
        doEvents();
        if (m_statusWidget->text() != shown) {
            shown = m_statusWidget->text();
            ++changes;
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
    // One push per display frame that passed, and one more for the frame the
    // run began in.
    EXPECT_LE(changes, elapsed.count() / 16 + 2) << elapsed.count() << " ms";
    EXPECT_LT(changes, cells);
    clock.advance(20ms);
    doEvents();
    EXPECT_EQ(m_statusWidget->text(), QStringLiteral("cell 2000"));
}

TEST_F(DisplayTest, PendingChangesReachTheWidgetAfterAFrame) {
    quillet::test::SteppedClock clock;
    status().setCaption(u"later");
    status().setForeColor(rgb(255, 0, 0));
    doEvents();
    // Time passes with no yield; the event loop takes a turn.
    clock.advance(40ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_statusWidget->text(), QStringLiteral("later"));
    EXPECT_EQ(m_statusWidget->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(DisplayTest, GrabShowsTheStateJustWritten) {
    auto& frame = *m_form.find<Frame>(u"Frame1");
    const QPoint onBlock1 = centreOf(block(1), m_form);
    const QPoint onBlock2 = centreOf(block(2), m_form);
    block(1).setVisible(true);
    block(1).setBackColor(rgb(255, 0, 0));
    // The frame clips its children: narrowing it hides block 2 even if shown.
    block(2).setVisible(true);
    frame.setWidth(150 + 600 * 2);
    const QImage image = m_form.window()->grab().toImage();
    EXPECT_EQ(image.pixelColor(onBlock1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(onBlock2), QColor(255, 255, 192));
    EXPECT_DOUBLE_EQ(frame.width(), 150 + 600 * 2);

    block(1).setVisible(false);
    EXPECT_EQ(m_form.window()->grab().toImage().pixelColor(onBlock1), QColor(255, 255, 192));
}

TEST_F(DisplayTest, WidgetOfAControlShowsItsCurrentState) {
    block(0).setCaption(u"<i>0</i>");
    block(0).setFontBold(true);
    block(0).setVisible(true);
    auto* widget = qobject_cast<QLabel*>(block(0).widget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->text(), QStringLiteral("<i>0</i>"));
    EXPECT_TRUE(widget->font().bold());
    EXPECT_TRUE(widget->isVisibleTo(m_form.window()));
}

// A person's click goes through the window, which picks the widget under the
// pointer: a block shown just before must be the one that gets it.
TEST_F(DisplayTest, ClickThroughTheWindowFindsWhatWasJustShown) {
    QWindow* handle = m_form.window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPoint onBlock1 = centreOf(block(1), m_form);
    block(1).setVisible(true);
    QTest::mouseClick(handle, Qt::LeftButton, {}, onBlock1);
    EXPECT_EQ(m_log, (Log{"Label2.Click 1"}));

    m_log.clear();
    block(1).setVisible(false);
    QTest::mouseClick(handle, Qt::LeftButton, {}, onBlock1);
    EXPECT_EQ(m_log, (Log{"Frame1.Click"}));
}

TEST_F(DisplayTest, ControlsGoneBeforeTheFlushAreLeftAlone) {
    Label& retired = status();
    m_form.unload();
    // The widget waits for its deferred delete, so the write is still queued.
    retired.setCaption(u"after unload");
    EXPECT_EQ(retired.caption(), u"after unload");
    testing::flushDeletes();
    flushDisplay();
    doEvents();
    EXPECT_FALSE(m_form.loaded());
}

TEST(TimeOfDay, FollowsTheLocalClock) {
    setTimeOfDaySource({});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    int compared = 0;
    // Long enough to pass a fresh look-up of the local time.
    while (std::chrono::steady_clock::now() < until) {
        const int before = QTime::currentTime().msecsSinceStartOfDay();
        const double seconds = timeOfDay();
        const int after = QTime::currentTime().msecsSinceStartOfDay();
        if (after >= before) { // else midnight passed in between
            EXPECT_GE(seconds, before / 1000.0 - 0.005);
            EXPECT_LE(seconds, after / 1000.0 + 0.005);
            ++compared;
        }
        EXPECT_GE(seconds, 0.0);
        EXPECT_LT(seconds, 86400.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    EXPECT_GT(compared, 0);
}

TEST(TimeOfDay, InjectedSourceWins) {
    setTimeOfDaySource([] { return 86399.75; });
    EXPECT_EQ(timeOfDay(), 86399.75);
    setTimeOfDaySource({});
    const double seconds = timeOfDay();
    EXPECT_NEAR(seconds, QTime::currentTime().msecsSinceStartOfDay() / 1000.0, 0.05);
}

} // namespace
} // namespace quillet::toolkit
