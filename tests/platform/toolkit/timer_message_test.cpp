#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui_support.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/runtime.h"
#include "tests/support/stepped_clock.h"

namespace quillet::toolkit {
namespace {

using namespace std::chrono_literals;

// Two timers on a form, on a clock the test moves (or, asked for, on the
// system's).
class TimerTest : public ::testing::Test {
protected:
    explicit TimerTest(bool stepped = true) {
        if (stepped)
            m_clock.emplace();
    }
    void SetUp() override {
        m_form.setOnLoad([this] {
            for (const char16_t* name : {u"Timer1", u"Timer2"}) {
                auto& timer = m_form.add<Timer>(name);
                int& count = name == std::u16string_view(u"Timer1") ? m_ticks1 : m_ticks2;
                timer.setOnTimer([&count] { ++count; });
            }
        });
        m_form.show();
    }
    Timer& timer(std::u16string_view name) { return *m_form.find<Timer>(name); }
    // `by` passes on the clock, then the event loop takes a turn, so that
    // nothing the system's timers would bring goes unseen.
    void pass(std::chrono::milliseconds by) {
        m_clock->advance(by);
        QCoreApplication::processEvents();
    }

    // Before the form: its timers wait on this clock.
    std::optional<quillet::test::SteppedClock> m_clock;
    Form m_form;
    int m_ticks1 = 0;
    int m_ticks2 = 0;
};

TEST_F(TimerTest, IntervalZeroIsSilentEvenWhenEnabled) {
    EXPECT_TRUE(timer(u"Timer1").enabled());
    EXPECT_EQ(timer(u"Timer1").interval(), 0);
    pass(150ms);
    EXPECT_EQ(m_ticks1, 0);
    EXPECT_EQ(m_ticks2, 0);
}

TEST_F(TimerTest, TicksOnceGivenAnIntervalAndStopsWhenDisabled) {
    timer(u"Timer2").setInterval(10);
    pass(150ms);
    EXPECT_EQ(m_ticks2, 15);
    EXPECT_EQ(m_ticks1, 0);
    timer(u"Timer2").setEnabled(false);
    const int stopped = m_ticks2;
    pass(80ms);
    EXPECT_EQ(m_ticks2, stopped);
    timer(u"Timer2").setEnabled(true);
    timer(u"Timer2").setInterval(0);
    pass(80ms);
    EXPECT_EQ(m_ticks2, stopped);
}

// What a yield delivers is what the system's timers bring.
class SystemTimerTest : public TimerTest {
protected:
    SystemTimerTest() : TimerTest(false) {}
};

TEST_F(SystemTimerTest, DoEventsDeliversDueTicks) {
    timer(u"Timer1").setInterval(5);
    QElapsedTimer clock;
    clock.start();
    while (m_ticks1 == 0 && clock.elapsed() < 2000)
        doEvents();
    EXPECT_GT(m_ticks1, 0);
}

TEST_F(TimerTest, UnloadedTimersFallSilent) {
    timer(u"Timer1").setInterval(5);
    m_form.unload();
    const int before = m_ticks1;
    pass(80ms);
    EXPECT_EQ(m_ticks1, before);
}

TEST_F(TimerTest, TimerObjectCarriesItsName) {
    EXPECT_NE(m_form.window()->findChild<QTimer*>("Timer2"), nullptr);
}

TEST(MessageBox, RecorderSeesCaptionAndTextAndReturnsAtOnce) {
    std::u16string caption, text;
    setMessageBoxHook([&](const std::u16string& c, const std::u16string& t) {
        caption = c;
        text = t;
    });
    EXPECT_EQ(msgBox(u"Quillet Ver. 1.08\r\nline two", u"About"), messageBoxOk);
    // The hook refers to local strings and has to go before they do; the modal test also needs the
    // real box.
    setMessageBoxHook({});
    EXPECT_EQ(caption, u"About");
    EXPECT_EQ(text, u"Quillet Ver. 1.08\r\nline two");
}

TEST_F(TimerTest, ModalBoxKeepsTimersTickingUntilClosed) {
    timer(u"Timer1").setInterval(20);
    int ticksWhileOpen = -1;
    QString title, text;
    bool wasModal = false;
    // At each turn of the box's loop, 20 ms pass; after 15 turns it is closed.
    QTimer closer;
    int turns = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("MsgBox"))
            return;
        if (++turns <= 15) {
            m_clock->advance(20ms);
            return;
        }
        closer.stop();
        wasModal = box->isModal();
        title = box->windowTitle();
        text = box->text();
        ticksWhileOpen = m_ticks1;
        ASSERT_EQ(box->buttons().size(), 1);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // Should the box not be found, close whatever is modal so the test ends.
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start();
    const int before = m_ticks1;
    EXPECT_EQ(msgBox(u"Quillet Ver. 1.08\r\nby us", u"Quillet", m_form.window()), messageBoxOk);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(title, QStringLiteral("Quillet"));
    EXPECT_EQ(text, QStringLiteral("Quillet Ver. 1.08\r\nby us"));
    EXPECT_EQ(ticksWhileOpen - before, 15); // 300 ms at 20 ms a tick
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace quillet::toolkit
