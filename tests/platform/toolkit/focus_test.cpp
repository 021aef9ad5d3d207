/*
 * Moves the focus by mouse, keyboard and code on one form and checks which events come out and in
 * what order. The load handler builds the controls, and their handlers append to one shared log
 * that the tests compare as a whole. Each test starts with the focus on Text1 and an empty log, so
 * the first real move logs Text1.LostFocus. Some tests add a second window or a host window, to
 * tell a change of active window from a move between the form's own controls.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "gui_support.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/window.h"

namespace quillet::toolkit {
namespace {

using testing::click;
using testing::Log;

// Option buttons, a text box, two command buttons and a label, each focus
// and click event written to the log.
class FocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setOnLoad([this] { build(); });
        ASSERT_TRUE(testing::showActive(m_form));
        // The load handler must be set before the form is shown, because Text1 exists only once
        // build() has run. The log is emptied after this call, so the events of this first move do
        // not count in a test.
        m_form.find<TextBox>(u"Text1")->setFocus();
        m_log.clear();
    }

    void build() {
        int left = 120;
        for (const char16_t* name : {u"Option1", u"Option2", u"Option3", u"Option4"}) {
            auto& option = m_form.add<OptionButton>(name);
            option.move(left, 120, 1500, 375);
            option.setCaption(name);
            record(option, name);
            left += 1600;
        }
        m_form.find<OptionButton>(u"Option1")->setValue(true);
        auto& text = m_form.add<TextBox>(u"Text1");
        text.move(120, 600, 6000, 700);
        // The text box gets its handlers here because record() takes only face buttons. It logs no
        // clicks.
        text.setOnGotFocus([this] { m_log.push_back("Text1.GotFocus"); });
        text.setOnLostFocus([this] { m_log.push_back("Text1.LostFocus"); });
        for (const char16_t* name : {u"OKButton", u"CancelButton"}) {
            auto& button = m_form.add<CommandButton>(name);
            // Wrapping one side in a string_view compares the characters, where two bare pointers
            // would compare addresses. OKButton lands at 120, CancelButton at 1200.
            button.move(name == std::u16string_view(u"OKButton") ? 120 : 1200, 1500, 900, 375);
            record(button, name);
        }
        auto& label = m_form.add<Label>(u"Label1");
        label.move(2400, 1500, 2000, 375);
        label.setOnClick([this] { m_log.push_back("Label1.Click"); });
        // The list gives the tab order: the options take 0 to 3, Text1 4, OKButton 5 and
        // CancelButton 6. The Tab test relies on the last two being neighbours.
        int tab = 0;
        for (const char16_t* name : {u"Option1", u"Option2", u"Option3", u"Option4", u"Text1",
                                     u"OKButton", u"CancelButton"})
            m_form.control(name)->setTabIndex(tab++);
    }

    void record(FaceButtonControl& button, const char16_t* name) {
        // Narrows each char16_t to a char, which holds for the ASCII names used here. The handlers
        // copy the string, since they run long after this call has returned.
        const std::string n(name, name + std::char_traits<char16_t>::length(name));
        button.setOnGotFocus([this, n] { m_log.push_back(n + ".GotFocus"); });
        button.setOnLostFocus([this, n] { m_log.push_back(n + ".LostFocus"); });
        button.setOnClick([this, n] { m_log.push_back(n + ".Click"); });
    }

    // Dereferences the lookup unchecked, so the name must belong to a control that is present.
    Control& control(std::u16string_view name) { return *m_form.control(name); }
    bool value(std::u16string_view name) { return m_form.find<OptionButton>(name)->value(); }

    Form m_form;
    Log m_log;
};

TEST_F(FocusTest, ClickMovesFocusBeforeTheClickFires) {
    click(control(u"OKButton"));
    EXPECT_EQ(m_log, (Log{"Text1.LostFocus", "OKButton.GotFocus", "OKButton.Click"}));
    EXPECT_EQ(m_form.activeControl(), &control(u"OKButton"));
    // The form's own record of the active control and Qt's focus widget must agree.
    EXPECT_EQ(QApplication::focusWidget(), control(u"OKButton").widget());

    m_log.clear();
    click(control(u"CancelButton"));
    EXPECT_EQ(m_log, (Log{"OKButton.LostFocus", "CancelButton.GotFocus", "CancelButton.Click"}));
}

TEST_F(FocusTest, SecondClickOnTheFocusedButtonIsOnlyAClick) {
    click(control(u"OKButton"));
    m_log.clear();
    click(control(u"OKButton"));
    EXPECT_EQ(m_log, (Log{"OKButton.Click"}));
}

TEST_F(FocusTest, TabMovesFocusInTabOrder) {
    click(control(u"OKButton"));
    m_log.clear();
    // Tab index 5 leads to 6. The key moves the focus without a Click event.
    QTest::keyClick(control(u"OKButton").widget(), Qt::Key_Tab);
    EXPECT_EQ(m_log, (Log{"OKButton.LostFocus", "CancelButton.GotFocus"}));
    EXPECT_EQ(m_form.activeControl(), &control(u"CancelButton"));
}

// A label reacts to the click but does not take the focus, so Text1 logs no LostFocus.
TEST_F(FocusTest, LabelClickLeavesTheFocusAlone) {
    click(control(u"Label1"));
    EXPECT_EQ(m_log, (Log{"Label1.Click"}));
    EXPECT_EQ(m_form.activeControl(), &control(u"Text1"));
}

TEST_F(FocusTest, WindowDeactivationIsNoFocusMove) {
    QWidget other;
    other.setWindowTitle("other");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Makes sure Qt has really taken the focus off Text1. Otherwise the empty log below would
    // prove nothing.
    ASSERT_NE(QApplication::focusWidget(), control(u"Text1").widget());

    // The top-level window is the one to activate, and the form's outer window may itself sit
    // inside another.
    QWidget* top = m_form.outerWindow()->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    EXPECT_EQ(m_log, Log{});
    // The move after coming back is a move from the control that had it.
    click(control(u"OKButton"));
    EXPECT_EQ(m_log, (Log{"Text1.LostFocus", "OKButton.GotFocus", "OKButton.Click"}));
}

TEST_F(FocusTest, SetFocusMovesBetweenControls) {
    m_form.find<CommandButton>(u"CancelButton")->setFocus();
    m_form.find<TextBox>(u"Text1")->setFocus();
    // Both moves are complete when setFocus returns: each one logs the loss before the gain, and
    // neither logs a click.
    EXPECT_EQ(m_log, (Log{"Text1.LostFocus", "CancelButton.GotFocus", "CancelButton.LostFocus",
                          "Text1.GotFocus"}));
    EXPECT_EQ(QApplication::focusWidget(), control(u"Text1").widget());
}

TEST_F(FocusTest, OptionGroupIsExclusive) {
    EXPECT_TRUE(value(u"Option1"));
    click(control(u"Option3"));
    EXPECT_EQ(m_log, (Log{"Text1.LostFocus", "Option3.GotFocus", "Option3.Click"}));
    EXPECT_EQ(m_form.activeControl(), &control(u"Option3"));
    // The character at position 6 of a name such as "Option1" is its digit, which tells failures
    // apart.
    for (const char16_t* name : {u"Option1", u"Option2", u"Option4"})
        EXPECT_FALSE(value(name)) << "option " << char(name[6]);
    EXPECT_TRUE(value(u"Option3"));

    // Clicking the button that is on keeps it on and is still a click.
    m_log.clear();
    click(control(u"Option3"));
    EXPECT_TRUE(value(u"Option3"));
    EXPECT_EQ(m_log, (Log{"Option3.Click"}));

    click(control(u"Option2"));
    EXPECT_TRUE(value(u"Option2"));
    EXPECT_FALSE(value(u"Option3"));
}

TEST_F(FocusTest, OptionValueSetInCodeFiresNothing) {
    m_form.find<OptionButton>(u"Option4")->setValue(true);
    EXPECT_TRUE(value(u"Option4"));
    EXPECT_FALSE(value(u"Option1"));
    // An option can also be switched off directly, without a click on another one.
    m_form.find<OptionButton>(u"Option4")->setValue(false);
    EXPECT_FALSE(value(u"Option4"));
    EXPECT_EQ(m_log, Log{});
}

// The other window stays active throughout, so the events must come from the form's own idea of
// its focus, not from Qt's active window.
TEST_F(FocusTest, InactiveWindowClickStillMovesTheFormsFocus) {
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    click(control(u"CancelButton"));
    EXPECT_EQ(m_log, (Log{"Text1.LostFocus", "CancelButton.GotFocus", "CancelButton.Click"}));
}

TEST_F(FocusTest, LostFocusStillSeesTheSelection) {
    auto& text = *m_form.find<TextBox>(u"Text1");
    text.setText(u"hello world");
    text.setSelStart(6);
    text.setSelLength(5);
    std::u16string kept;
    // Replaces the logging handler from build(). Characters 6 to 10 of "hello world" are "world",
    // and the handler must still be able to read them while the focus is leaving.
    text.setOnLostFocus([&] { kept = text.selText(); });
    click(control(u"OKButton"));
    EXPECT_EQ(kept, u"world");
    EXPECT_EQ(text.selStart(), 6);
    EXPECT_EQ(text.selLength(), 5);
}

TEST_F(FocusTest, FocusMovesTheSameInsideAHostWindow) {
    QMainWindow host;
    host.setCentralWidget(new QWidget);
    host.resize(900, 700);
    setParent(m_form, &host);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // Sets the starting state again, since the form has been put into another window and activated
    // since SetUp.
    m_form.find<TextBox>(u"Text1")->setFocus();
    m_log.clear();
    click(control(u"CancelButton"));
    EXPECT_EQ(m_log, (Log{"Text1.LostFocus", "CancelButton.GotFocus", "CancelButton.Click"}));
    EXPECT_EQ(QApplication::focusWidget(), control(u"CancelButton").widget());
    m_form.unload(); // before the host takes the window with it
}

} // namespace
} // namespace quillet::toolkit
