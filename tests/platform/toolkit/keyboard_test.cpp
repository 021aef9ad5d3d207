// Keys as a keyboard delivers them to a form: Enter on a command button, and
// the text box's own undo and redo.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "gui_support.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/window.h"
#include "tests/support/keyboard.h"

namespace quillet::toolkit {
namespace {

using quillet::test::Keyboard;
using testing::Log;

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setOnLoad([this] { build(); });
        ASSERT_TRUE(testing::showActive(m_form));
        m_keys = std::make_unique<Keyboard>(m_form.outerWindow()->window());
    }
    void build() {
        auto& option = m_form.add<OptionButton>(u"Option1");
        option.move(120, 120, 1500, 375);
        option.setOnClick([this] { m_log.push_back("Option1.Click"); });
        auto& text = m_form.add<TextBox>(u"Text1");
        text.move(120, 600, 6000, 700);
        int left = 120;
        for (const char16_t* name : {u"OKButton", u"Command1"}) {
            auto& button = m_form.add<CommandButton>(name);
            button.move(left, 1500, 900, 375);
            const std::string n(name, name + std::char_traits<char16_t>::length(name));
            button.setOnClick([this, n] { m_log.push_back(n + ".Click"); });
            left += 1000;
        }
    }
    TextBox& text() { return *m_form.find<TextBox>(u"Text1"); }
    // Focus on the text box, the caret at the end of its text.
    void typeAfter(const std::u16string& start) {
        text().setText(start);
        text().setFocus();
        text().setSelStart(static_cast<int>(start.size()));
        QCoreApplication::processEvents();
    }

    Form m_form;
    Log m_log;
    std::unique_ptr<Keyboard> m_keys;
};

struct EnterCase {
    const char* what;
    const char16_t* focused;
    Qt::Key key;
    Log clicks;
};

const EnterCase enterCases[] = {
    {"Enter on OK", u"OKButton", Qt::Key_Return, {"OKButton.Click"}},
    {"keypad Enter on About", u"Command1", Qt::Key_Enter, {"Command1.Click"}},
    // An option button is chosen with a click or Space, not Enter.
    {"Enter on an option button", u"Option1", Qt::Key_Return, {}},
    {"Space on OK, as before", u"OKButton", Qt::Key_Space, {"OKButton.Click"}},
};

TEST_F(KeyboardTest, EnterPressesTheFocusedCommandButton) {
    for (const EnterCase& c : enterCases) {
        SCOPED_TRACE(c.what);
        m_form.control(c.focused)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), m_form.control(c.focused)->widget());
        m_log.clear();
        m_keys->tap(c.key, c.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
        EXPECT_EQ(m_log, c.clicks);
        EXPECT_EQ(m_form.activeControl(), m_form.control(c.focused));
    }
}

TEST_F(KeyboardTest, AHeldEnterPressesOnce) {
    m_form.control(u"OKButton")->setFocus();
    m_keys->press(Qt::Key_Return, QStringLiteral("\r"));
    m_keys->repeat(Qt::Key_Return, QStringLiteral("\r"));
    m_keys->repeat(Qt::Key_Return, QStringLiteral("\r"));
    m_keys->release(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(m_log, (Log{"OKButton.Click"}));
}

TEST_F(KeyboardTest, ControlZUndoesTheTypingAndControlYRedoesIt) {
    typeAfter(u"a\r\nb\u00A0");
    m_keys->type(QStringLiteral("xyz"));
    m_keys->tap(Qt::Key_Return, QStringLiteral("\r"));
    m_keys->type(QStringLiteral("q"));
    ASSERT_EQ(text().text(), u"a\r\nb\u00A0xyz\r\nq");
    // One step per run of typing; the line break is a step of its own.
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0xyz\r\n");
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0xyz");
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0");
    EXPECT_EQ(text().selStart(), 5);
    EXPECT_EQ(text().selLength(), 0);
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z); // nothing older
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0");

    m_keys->chord(Qt::ControlModifier, Qt::Key_Y);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0xyz");
    EXPECT_EQ(text().selStart(), 8);
    m_keys->chord(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0xyz\r\n");
    // What is typed now is the newest step; nothing is left to redo.
    m_keys->type(QStringLiteral("w"));
    m_keys->chord(Qt::ControlModifier, Qt::Key_Y);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0xyz\r\nw");
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"a\r\nb\u00A0xyz\r\n");
}

TEST_F(KeyboardTest, UndoBringsBackWhatATypedReplacementOrADeletionTook) {
    typeAfter(u"one two\u00A0three");
    text().setSelStart(4);
    text().setSelLength(3);
    QCoreApplication::processEvents();
    m_keys->type(QStringLiteral("2"));
    ASSERT_EQ(text().text(), u"one 2\u00A0three");
    m_keys->tap(Qt::Key_Backspace);
    m_keys->tap(Qt::Key_Backspace);
    ASSERT_EQ(text().text(), u"one\u00A0three");
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"one \u00A0three");
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"one two\u00A0three");
    EXPECT_EQ(text().selText(), u"two");
}

TEST_F(KeyboardTest, ANewTextFromTheProgramStartsANewHistory) {
    typeAfter(u"old");
    m_keys->type(QStringLiteral("er"));
    text().setText(u"set by the program");
    QCoreApplication::processEvents();
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"set by the program");
    // A replaced selection too is the program's, not a step to undo.
    text().setSelStart(0);
    text().setSelLength(3);
    text().setSelText(u"SET");
    QCoreApplication::processEvents();
    m_keys->chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"SET by the program");
}

TEST_F(KeyboardTest, InsideAHostWindowTheTextBoxKeepsItsUndoKeys) {
    QMainWindow host;
    host.setCentralWidget(new QWidget);
    host.resize(900, 700);
    int hostUndos = 0;
    for (QKeySequence key : {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
        auto* action = new QAction(&host);
        action->setShortcut(key);
        host.addAction(action);
        QObject::connect(action, &QAction::triggered, &host, [&] { ++hostUndos; });
    }
    setParent(m_form, &host);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    Keyboard keys(&host);
    typeAfter(u"a");
    keys.type(QStringLiteral("b"));
    keys.chord(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"a");
    keys.chord(Qt::ControlModifier, Qt::Key_Y);
    EXPECT_EQ(text().text(), u"ab");
    keys.chord(Qt::ControlModifier, Qt::Key_Z);
    keys.chord(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    EXPECT_EQ(text().text(), u"ab");
    EXPECT_EQ(hostUndos, 0);
    m_form.unload(); // before the host takes the window with it
}

} // namespace
} // namespace quillet::toolkit
