// The keys a person confirms and moves with, redo, the formula bar while
// typing, and where the keyboard goes after a click: all through real key
// events on the window, as a keyboard delivers them.

#include <QLineEdit>
#include <QTabBar>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"
#include "platform/toolkit/window.h"
#include "tests/sheet/window/window_fixture.h"
#include "tests/support/keyboard.h"

namespace quillet::sheet::test {
namespace {

using quillet::test::Keyboard;

using Events = std::vector<std::u16string>;

class KeysTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        openBook();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        keys = std::make_unique<Keyboard>(window.get());
    }
    std::u16string at(std::u16string_view cell) { return range(cell)->Formula(); }
    QString formulaBar() const { return window->formulaBar()->text(); }
    std::unique_ptr<Keyboard> keys;
};

struct ConfirmCase {
    const char* what;
    Qt::KeyboardModifiers mods;
    Qt::Key key;
    const char16_t* active;
};

const ConfirmCase confirmCases[] = {
    {"Enter", {}, Qt::Key_Return, u"$C$4"},
    {"keypad Enter", {}, Qt::Key_Enter, u"$C$4"},
    {"Shift+Enter", Qt::ShiftModifier, Qt::Key_Return, u"$C$2"},
    {"Tab", {}, Qt::Key_Tab, u"$D$3"},
    {"Shift+Tab", Qt::ShiftModifier, Qt::Key_Backtab, u"$B$3"},
    {"Down", {}, Qt::Key_Down, u"$C$4"},
    {"Up", {}, Qt::Key_Up, u"$C$2"},
    {"Right", {}, Qt::Key_Right, u"$D$3"},
    {"Left", {}, Qt::Key_Left, u"$B$3"},
};

TEST_F(KeysTest, EachConfirmingKeyWritesTheTypedTextAndMovesItsWay) {
    for (const ConfirmCase& c : confirmCases) {
        SCOPED_TRACE(c.what);
        window->user().select(u"C3");
        window->refreshNow();
        log.events.clear();
        keys->type(QStringLiteral("ab"));
        ASSERT_TRUE(window->grid()->editing());
        keys->chord(c.mods, c.key);
        EXPECT_FALSE(window->grid()->editing());
        EXPECT_EQ(at(u"C3"), u"ab");
        EXPECT_EQ(activeAddress(), c.active);
        EXPECT_EQ(log.events, (Events{u"SheetChange $C$3",
                                      u"SheetSelectionChange " + std::u16string(c.active)}));
        EXPECT_EQ(QApplication::focusWidget(), window->grid());
        range(u"C3")->setFormula(u"");
    }
}

TEST_F(KeysTest, TypingOnAfterTabOrAnArrowFillsTheNextCell) {
    clickCell({2, 2});
    keys->type(QStringLiteral("abc"));
    keys->tap(Qt::Key_Tab);
    keys->type(QStringLiteral("def"));
    keys->tap(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(at(u"B2"), u"abc");
    EXPECT_EQ(at(u"C2"), u"def");
    EXPECT_EQ(activeAddress(), u"$C$3");

    clickCell({5, 2});
    keys->type(QStringLiteral("abc"));
    keys->tap(Qt::Key_Right);
    keys->type(QStringLiteral("def"));
    keys->tap(Qt::Key_Down);
    EXPECT_EQ(at(u"B5"), u"abc");
    EXPECT_EQ(at(u"C5"), u"def");
    EXPECT_EQ(activeAddress(), u"$C$6");
}

TEST_F(KeysTest, OpenedWithF2TheArrowsMoveTheCaretAndTabStillConfirms) {
    window->user().typeInto(u"B2", u"hello");
    window->user().select(u"B2");
    window->refreshNow();
    keys->tap(Qt::Key_F2);
    ASSERT_TRUE(window->grid()->editing());
    keys->tap(Qt::Key_Left);
    keys->tap(Qt::Key_Left);
    keys->tap(Qt::Key_Up);
    keys->type(QStringLiteral("x"));
    ASSERT_TRUE(window->grid()->editing());
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("helxlo"));
    keys->tap(Qt::Key_Tab);
    EXPECT_EQ(at(u"B2"), u"helxlo");
    EXPECT_EQ(activeAddress(), u"$C$2");

    // F2 after typing, or a click into the line, makes the arrows edit too.
    keys->type(QStringLiteral("ab"));
    keys->tap(Qt::Key_F2);
    keys->tap(Qt::Key_Left);
    keys->type(QStringLiteral("x"));
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("axb"));
    QLineEdit* editor = window->grid()->editor();
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(2, editor->height() / 2));
    keys->tap(Qt::Key_F2);
    keys->tap(Qt::Key_F2);
    keys->tap(Qt::Key_Right);
    ASSERT_TRUE(window->grid()->editing());
    keys->tap(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(at(u"C2"), u"axb");
}

TEST_F(KeysTest, InsideASelectionTabAndEnterStayInItAndAnArrowLeavesIt) {
    window->user().select(u"B2:C3");
    window->refreshNow();
    keys->type(QStringLiteral("1"));
    keys->tap(Qt::Key_Tab);
    EXPECT_EQ(activeAddress(), u"$C$2");
    EXPECT_EQ(selectionAddress(), u"$B$2:$C$3");
    keys->type(QStringLiteral("2"));
    keys->tap(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(activeAddress(), u"$C$3");
    EXPECT_EQ(selectionAddress(), u"$B$2:$C$3");
    keys->type(QStringLiteral("3"));
    keys->tap(Qt::Key_Down);
    EXPECT_EQ(selectionAddress(), u"$C$4");
    EXPECT_EQ(at(u"B2"), u"1");
    EXPECT_EQ(at(u"C2"), u"2");
    EXPECT_EQ(at(u"C3"), u"3");
}

TEST_F(KeysTest, ARefusedTextStaysInTheEditorWhateverKeyConfirmedIt) {
    clickCell({2, 2});
    keys->type(QStringLiteral("=SUM("));
    for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Right, Qt::Key_Down}) {
        keys->tap(k);
        ASSERT_TRUE(window->grid()->editing());
        EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("=SUM("));
        EXPECT_EQ(activeAddress(), u"$B$2");
    }
    EXPECT_EQ(at(u"B2"), u"");
}

TEST_F(KeysTest, ControlYRedoesAsControlShiftZDoes) {
    clickCell({2, 2});
    keys->type(QStringLiteral("x"));
    keys->tap(Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(at(u"B2"), u"x");
    for (Qt::KeyboardModifiers redo :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        keys->chord(Qt::ControlModifier, Qt::Key_Z);
        EXPECT_EQ(at(u"B2"), u"");
        keys->chord(redo, redo & Qt::ShiftModifier ? Qt::Key_Z : Qt::Key_Y);
        EXPECT_EQ(at(u"B2"), u"x");
    }
    // While a cell is being typed, they work on its text, not on the cells.
    keys->chord(Qt::ControlModifier, Qt::Key_Z);
    ASSERT_EQ(at(u"B2"), u"");
    keys->type(QStringLiteral("ab"));
    keys->chord(Qt::ControlModifier, Qt::Key_Z);
    keys->chord(Qt::ControlModifier, Qt::Key_Y);
    EXPECT_EQ(at(u"B2"), u"");
    ASSERT_TRUE(window->grid()->editing());
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("ab"));
}

TEST_F(KeysTest, TheFormulaBarShowsWhatIsTypedAsItIsTyped) {
    window->user().typeInto(u"B2", u"kept");
    clickCell({2, 2});
    window->refreshNow();
    ASSERT_EQ(formulaBar(), QStringLiteral("kept"));
    keys->type(QStringLiteral("="));
    EXPECT_EQ(formulaBar(), QStringLiteral("="));
    keys->type(QStringLiteral("1"));
    EXPECT_EQ(formulaBar(), QStringLiteral("=1"));
    window->refreshNow(); // a redraw meanwhile keeps it
    EXPECT_EQ(formulaBar(), QStringLiteral("=1"));
    keys->tap(Qt::Key_Backspace);
    EXPECT_EQ(formulaBar(), QStringLiteral("="));
    // Escape: the cell's own content again.
    keys->tap(Qt::Key_Escape);
    EXPECT_EQ(formulaBar(), QStringLiteral("kept"));
    keys->type(QStringLiteral("new"));
    keys->tap(Qt::Key_Up);
    window->refreshNow();
    EXPECT_EQ(formulaBar(), QString());
    EXPECT_EQ(at(u"B2"), u"new");
}

// A dialog of the add-in's toolkit set into the window, with a text box that
// has the focus.
class DialogKeysTest : public KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        window->user().addWorksheet();
        window->user().select(u"C3");
        window->user().activateSheet(u"Sheet1");
        window->user().select(u"C3");
        window->refreshNow();
        form.setOnLoad([this] {
            auto& text = form.add<toolkit::TextBox>(u"Text1");
            text.move(120, 120, 4000, 700);
        });
        form.load();
        toolkit::setParent(form, window.get());
        form.show();
        textBox = form.control(u"Text1")->widget();
        textBox->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == textBox; }));
    }
    void TearDown() override {
        form.unload();
        KeysTest::TearDown();
    }
    toolkit::Form form;
    QWidget* textBox = nullptr;
};

TEST_F(DialogKeysTest, AClickOnASheetTabGivesTheSheetTheKeyboard) {
    QTabBar* tabs = window->sheetTabs();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    window->refreshNow();
    EXPECT_EQ(happ()->ActiveSheet()->Name(), u"Sheet2");
    ASSERT_EQ(activeAddress(), u"$C$3");
    keys->chord(Qt::ControlModifier, Qt::Key_Home);
    EXPECT_EQ(activeAddress(), u"$A$1");
    EXPECT_EQ(QApplication::focusWidget(), window->grid());
}

TEST_F(DialogKeysTest, AClickOnTheGridGivesItTheKeyboard) {
    clickCell({4, 4});
    keys->chord(Qt::ControlModifier, Qt::Key_Home);
    EXPECT_EQ(activeAddress(), u"$A$1");
    EXPECT_EQ(QApplication::focusWidget(), window->grid());
}

} // namespace
} // namespace quillet::sheet::test
