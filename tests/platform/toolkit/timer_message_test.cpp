/*
 * Exercises the toolkit's timers and its message box. Timer handlers add to counters in the
 * fixture, and the tests let time pass through qWait, a doEvents loop or an open modal box before
 * comparing them. The box is tried once with a hook in its place and once for real, where a Qt
 * timer started beforehand inspects and closes it from within msgBox's event loop.
 */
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

namespace quillet::toolkit {
namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setOnLoad([this] {
            for (const char16_t* name : {u"Timer1", u"Timer2"}) {
                auto& timer = m_form.add<Timer>(name);
                // The view makes == compare characters, where two pointers would compare
                // addresses. The reference names a fixture member, so the handler can use it after
                // the loop has ended.
                int& count = name == std::u16string_view(u"Timer1") ? m_ticks1 : m_ticks2;
                timer.setOnTimer([&count] { ++count; });
            }
        });
        m_form.show();
    }
    // The result of find is dereferenced unchecked, so the name must be that of a timer on the
    // form.
    Timer& timer(std::u16string_view name) { return *m_form.find<Timer>(name); }

    Form m_form;
    int m_ticks1 = 0;
    int m_ticks2 = 0;
};

TEST_F(TimerTest, IntervalZeroIsSilentEvenWhenEnabled) {
    EXPECT_TRUE(timer(u"Timer1").enabled());
    EXPECT_EQ(timer(u"Timer1").interval(), 0);
    QTest::qWait(150);
    EXPECT_EQ(m_ticks1, 0);
    EXPECT_EQ(m_ticks2, 0);
}

TEST_F(TimerTest, TicksOnceGivenAnIntervalAndStopsWhenDisabled) {
    timer(u"Timer2").setInterval(10);
    QTest::qWait(150);
    // About 15 ticks fit into the wait; asking for three leaves room for a slow machine.
    EXPECT_GT(m_ticks2, 2);
    EXPECT_EQ(m_ticks1, 0);
    timer(u"Timer2").setEnabled(false);
    const int stopped = m_ticks2;
    QTest::qWait(80);
    EXPECT_EQ(m_ticks2, stopped);
    timer(u"Timer2").setEnabled(true);
    timer(u"Timer2").setInterval(0);
    QTest::qWait(80);
    EXPECT_EQ(m_ticks2, stopped);
}

TEST_F(TimerTest, DoEventsDeliversDueTicks) {
    timer(u"Timer1").setInterval(5);
    QElapsedTimer clock;
    clock.start();
    // The time limit turns a timer that never fires into a failed check instead of an endless
    // loop.
    while (m_ticks1 == 0 && clock.elapsed() < 2000)
        doEvents();
    EXPECT_GT(m_ticks1, 0);
}

TEST_F(TimerTest, UnloadedTimersFallSilent) {
    timer(u"Timer1").setInterval(5);
    m_form.unload();
    // Read after unloading, so ticks that came earlier do not matter.
    const int before = m_ticks1;
    QTest::qWait(80);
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
    QTimer closer;
    closer.setInterval(300);
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("MsgBox"))
            return;
        wasModal = box->isModal();
        title = box->windowTitle();
        text = box->text();
        // Has to be read before the click, which ends the modal loop.
        ticksWhileOpen = m_ticks1;
        ASSERT_EQ(box->buttons().size(), 1);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // Should the box not be found, close whatever is modal so the test ends.
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // msgBox blocks until the box closes, so the closer must already be running.
    closer.start();
    const int before = m_ticks1;
    EXPECT_EQ(msgBox(u"Quillet Ver. 1.08\r\nby us", u"Quillet", m_form.window()), messageBoxOk);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(title, QStringLiteral("Quillet"));
    EXPECT_EQ(text, QStringLiteral("Quillet Ver. 1.08\r\nby us"));
    // About 15 ticks are due in that time.
    EXPECT_GT(ticksWhileOpen - before, 5); // 300 ms at 20 ms a tick
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace quillet::toolkit
