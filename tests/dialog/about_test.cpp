#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/dialog/host_dialog_fixture.h"
#include "tests/support/stepped_clock.h"

namespace quillet::dialog::test {
namespace {

using toolkit::rgb;

// One colour for every circle: a rounded draw of 0.2 is 51.
const std::vector<float> kGrey{0.2f};
const QColor kGreyCircle(51, 51, 51);
// With the stored client area of 7051 x 3014 twips the largest radius is
// 1507, so a tick draws 1508 circles of three draws each.
constexpr std::size_t kDrawsPerTick = 3 * 1508;
// Inside the disc, between the colour bar and the help label: clear of
// every control, shown or hidden.
const QPoint kInDisc(235, 155);

// What a person can see on the dialog: shown, inside shown containers, and
// of some size.
std::set<std::u16string> visibleControls(const toolkit::Form& form) {
    std::set<std::u16string> names;
    for (const toolkit::Control* c : form.controls())
        if (QWidget* w = c->widget(); w && w->isVisibleTo(form.window()) && !w->rect().isEmpty())
            names.insert(c->objectName());
    return names;
}

class AboutTest : public HostDialogTest {
protected:
    void SetUp() override {
        HostDialogTest::SetUp();
        shown = visibleControls(form());
    }
    // Runs About with a box that returns at once after `whileOpen` ran.
    void about(const std::function<void()>& whileOpen = {}) {
        recordBoxes(whileOpen);
        QTest::mouseClick(control(u"Command1").widget(), Qt::LeftButton);
        recordBoxes();
    }
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            dialog().Timer1_Timer();
    }
    QColor pixel(QPoint at) { return form().window()->grab().toImage().pixelColor(at); }

    std::set<std::u16string> shown;
};

TEST_F(AboutTest, TheBoxNamesTheVersionAuthorContactAndHomePage) {
    about();
    ASSERT_EQ(boxes.size(), 1u);
    const std::u16string& text = boxes.front().text;
    std::vector<std::u16string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(u"\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::u16string::npos)
            break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], u"Quillet Ver. 1.08");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_NE(lines[2].find(u'@'), std::u16string::npos);
    EXPECT_FALSE(lines[3].empty());
    EXPECT_EQ(text.find(u'\n'), text.find(u"\r\n") + 1) << "line breaks are CR LF";
}

TEST_F(AboutTest, WhileTheBoxIsOpenOnlyTheLabelsStayAndTicksDrawTheDisc) {
    ASSERT_EQ(control(u"Label3").caption(), u"Help");
    FixedDraws random(kGrey);
    std::set<std::u16string> whileOpen;
    std::size_t drawsPerTick = 0;
    QColor drawn;
    about([&] {
        whileOpen = visibleControls(form());
        EXPECT_TRUE(dialog().aboutopen);
        EXPECT_EQ(control<toolkit::Timer>(u"Timer1").interval(), 200);
        const std::size_t before = random.taken();
        tick();
        drawsPerTick = random.taken() - before;
        drawn = pixel(kInDisc);
    });
    EXPECT_EQ(whileOpen, (std::set<std::u16string>{u"Label1", u"Label4", u"Label5", u"Label6"}));
    EXPECT_EQ(drawsPerTick, kDrawsPerTick);
    EXPECT_EQ(drawn, kGreyCircle);
}

TEST_F(AboutTest, AfterTheBoxEverythingIsBackRecolouredAndTheCirclesAreGone) {
    FixedDraws random({0.0f, 0.99999994f, 0.2f});
    about([&] { tick(); });
    EXPECT_FALSE(dialog().aboutopen);
    EXPECT_EQ(visibleControls(form()), shown);
    EXPECT_TRUE(control(u"Label3").visible());
    // The draws after the circles' go to the new scheme.
    const toolkit::Colour scheme = form().backColor();
    EXPECT_EQ(scheme, rgb(1, 255, 52));
    for (std::u16string_view name : {u"Frame1", u"Label4", u"Label5", u"Label6"})
        EXPECT_EQ(control(name).backColor(), scheme) << std::string(name.begin(), name.end());
    EXPECT_EQ(pixel(kInDisc), toolkit::toQColor(scheme));
    // Closed box: ticks scroll the caption but draw nothing.
    const std::size_t before = random.taken();
    tick();
    EXPECT_EQ(random.taken(), before);
}

TEST_F(AboutTest, TheCaptionScrollsOnAndASecondAboutDoesNotRestartIt) {
    ASSERT_EQ(form().caption(), u"Quillet");
    EXPECT_EQ(control<toolkit::Timer>(u"Timer1").interval(), 0);
    about();
    const std::vector<std::u16string> cycle{u"uillet", u"illet", u"llet",    u"let",
                                            u"et",     u"t",     u"Quillet", u"uillet"};
    for (std::size_t k = 0; k < 3; ++k) {
        tick();
        EXPECT_EQ(form().caption(), cycle[k]);
    }
    about();
    EXPECT_EQ(form().caption(), u"llet");
    for (std::size_t k = 3; k < cycle.size(); ++k) {
        tick();
        EXPECT_EQ(form().caption(), cycle[k]) << "tick " << k + 1;
    }
}

TEST_F(AboutTest, AWideEnoughDialogNeverScrolls) {
    // "  Quillet" is 9 characters: the bound is 9000 twips.
    struct Case {
        double width;
        std::vector<std::u16string> captions;
    };
    const std::vector<Case> cases{
        {9000, {u" Quillet", u" Quillet", u" Quillet"}},
        {10500, {u" Quillet", u" Quillet", u" Quillet"}},
        {8985, {u"uillet", u"illet", u"llet"}},
    };
    about();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        form().setCaption(u"Quillet");
        form().setClientSize(c.width, 3014);
        ASSERT_EQ(form().clientWidth(), c.width);
        for (const std::u16string& expected : c.captions) {
            tick();
            EXPECT_EQ(form().caption(), expected);
        }
    }
}

TEST_F(AboutTest, AboutWhileTheHelpPanelScrollsLeavesItVisibleAndScrolling) {
    QTest::mouseClick(control(u"Label3").widget(), Qt::LeftButton);
    std::set<std::u16string> whileOpen;
    std::u16string before;
    std::u16string after;
    about([&] {
        whileOpen = visibleControls(form());
        before = control(u"Label3").caption();
        dialog().Timer2_Timer();
        after = control(u"Label3").caption();
    });
    EXPECT_EQ(whileOpen,
              (std::set<std::u16string>{u"Label1", u"Label3", u"Label4", u"Label5", u"Label6"}));
    EXPECT_EQ(after, before.substr(1));
}

TEST_F(AboutTest, ADialogClosedWhileTheBoxIsOpenIsLeftAloneAfterIt) {
    int errors = 0;
    form().setErrorHook([&errors](std::exception_ptr) { ++errors; });
    about([&] { connect->Hide(); });
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(dialog().aboutopen);
    EXPECT_FALSE(form().loaded());
    // The next load starts from the stored layout, idle.
    connect->Show();
    EXPECT_EQ(visibleControls(form()), shown);
    EXPECT_EQ(control(u"Label3").caption(), u"Help");
}

// The real box: its own loop has to run for the ticks to come. At each of
// its first six turns 200 ms pass on the clock; at the next, a timer closes
// the box the way a person would, with its OK button.
TEST_F(AboutTest, RealTicksDrawWhileTheRealBoxIsOpen) {
    quillet::test::SteppedClock clock;
    FixedDraws random(kGrey);
    std::size_t drawsWhileOpen = 0;
    std::set<std::u16string> whileOpen;
    QColor drawn;
    bool closed = false;
    QTimer closer;
    int turns = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() && turns < 6) {
            ++turns;
            clock.advance(std::chrono::milliseconds(200));
            return;
        }
        closer.stop();
        drawsWhileOpen = random.taken();
        whileOpen = visibleControls(form());
        drawn = pixel(kInDisc);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->objectName(), QStringLiteral("MsgBox"));
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            closed = true;
            return;
        }
        // Not where a person would find it: fail, but never hang.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->reject();
    });
    closer.start();
    toolkit::setMessageBoxHook({});
    QTest::mouseClick(control(u"Command1").widget(), Qt::LeftButton);
    recordBoxes();
    EXPECT_TRUE(closed);
    EXPECT_GE(drawsWhileOpen, 2 * kDrawsPerTick);
    EXPECT_EQ(drawsWhileOpen % kDrawsPerTick, 0u);
    EXPECT_EQ(drawn, kGreyCircle);
    EXPECT_EQ(whileOpen, (std::set<std::u16string>{u"Label1", u"Label4", u"Label5", u"Label6"}));
    EXPECT_NE(form().caption(), u"Quillet");
    EXPECT_EQ(visibleControls(form()), shown);
}

// Hiding the controls takes the focus from About; once the real box is
// closed the keys act on About again.
TEST_F(AboutTest, AfterTheRealBoxTheKeysActOnAboutAgain) {
    // Inside a host window, as the Format menu shows it, beside the host's
    // own focusable widgets.
    QMainWindow host;
    host.setProperty("windowClass", QStringLiteral("XLMAIN"));
    host.setCentralWidget(new QWidget);
    auto* grid = new QLineEdit(host.centralWidget());
    grid->setGeometry(0, 0, 100, 20);
    host.resize(900, 600);
    host.show();
    connect->Hide();
    addin::test::flushDeletes();
    connect->Show();
    ASSERT_EQ(form().outerWindow()->window(), &host);
    ASSERT_TRUE(activate());
    QTimer::singleShot(200, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    toolkit::setMessageBoxHook({});
    QTest::mouseClick(control(u"Command1").widget(), Qt::LeftButton);
    // The window manager gives the dialog its activation back.
    ASSERT_TRUE(activate());
    EXPECT_EQ(QApplication::focusWidget(), control(u"Command1").widget());
    EXPECT_TRUE(control(u"Command1").fontBold());

    recordBoxes();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().caption, u"About Quillet");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), control(u"Command1").widget());
    EXPECT_FALSE(control(u"Command1").fontBold());
}

} // namespace
} // namespace quillet::dialog::test
