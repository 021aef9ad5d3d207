// Choosing the case mode with the four option buttons.

#include <string>
#include <utility>

#include <QApplication>
#include <QTest>

#include "tests/dialog/connection_fixture.h"

namespace quillet::addin::test {
namespace {

using toolkit::rgb;

// Clicks the option buttons, or moves through them with the arrow keys, and checks that everything
// showing the mode agrees. The table gives each button its caption, colour and mode, and serves
// both as the parameter list and as the expected state of all four buttons after a change. A
// choice shows in the button's own font, in the colour of Text1, in the caption and colour of
// Label5, and in caseMode(), which the tests read after each change.
struct ModeButton {
    const char16_t* name;
    const char16_t* caption;
    toolkit::Colour colour;
    CaseMode mode;
};

const ModeButton kButtons[] = {
    {u"Option1", u"UPPERCASE", rgb(255, 192, 255), CaseMode::Uppercase},
    {u"Option2", u"Proper Case", rgb(192, 255, 255), CaseMode::ProperCase},
    {u"Option3", u"lowercase", rgb(224, 224, 224), CaseMode::Lowercase},
    {u"Option4", u"Sentence case", rgb(255, 224, 192), CaseMode::SentenceCase},
};

// Each UTF-16 unit is cut to one char, which is enough for the ASCII names in the table.
std::string narrow(const char16_t* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

class ModeSelectionTest : public ConnectionTest, public ::testing::WithParamInterface<ModeButton> {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        connect->Show();
        ASSERT_TRUE(form().loaded());
    }
};

TEST_P(ModeSelectionTest, ClickEmphasisesTheButtonAndNamesTheMode) {
    const ModeButton& chosen = GetParam();
    auto& text1 = control(u"Text1");
    // The starting weight is remembered because a click flips the bold of Text1 and does not set
    // it to a fixed value.
    const bool boldBefore = text1.fontBold();

    click(control(chosen.name));

    for (const ModeButton& button : kButtons) {
        const auto& option = control<toolkit::OptionButton>(button.name);
        // This compares addresses, not text. It works because the parameter is a copy of a table
        // row and its name still points to the same literal.
        const bool isChosen = button.name == chosen.name;
        EXPECT_EQ(option.value(), isChosen) << narrow(button.name);
        EXPECT_EQ(option.fontBold(), isChosen) << narrow(button.name);
        // The other three buttons must be at 7 points, including those that were never clicked.
        EXPECT_DOUBLE_EQ(option.fontSize(), isChosen ? 11.0 : 7.0) << narrow(button.name);
    }
    EXPECT_EQ(text1.backColor(), chosen.colour);
    EXPECT_EQ(text1.fontBold(), !boldBefore);
    const auto& label5 = control(u"Label5");
    EXPECT_EQ(label5.caption(), std::u16string(u"Change Case to ") + chosen.caption);
    EXPECT_EQ(label5.foreColor(), chosen.colour);
    EXPECT_EQ(form1().caseMode(), chosen.mode);
}

INSTANTIATE_TEST_SUITE_P(EachButton, ModeSelectionTest, ::testing::ValuesIn(kButtons),
                         [](const auto& info) { return narrow(info.param.name); });

class ModeReadingTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        connect->Show();
        ASSERT_TRUE(form().loaded());
    }
};

TEST_F(ModeReadingTest, UppercaseBeforeAnyClick) {
    // Option1 is on from the stored layout, so a mode can be read before any click handler has
    // run.
    EXPECT_EQ(form1().caseMode(), CaseMode::Uppercase);
    // optbtnclick has not run: Label5 is still empty.
    EXPECT_EQ(control(u"Label5").caption(), u"");
}

TEST_F(ModeReadingTest, TwoClicksPutTheTextBoxBoldBack) {
    auto& text1 = control(u"Text1");
    const bool before = text1.fontBold();
    click(control(u"Option2"));
    // The second click finds Option2 already on, but it still flips the bold, so two clicks bring
    // back the first state while the mode stays Proper Case.
    click(control(u"Option2"));
    EXPECT_EQ(text1.fontBold(), before);
    EXPECT_EQ(form1().caseMode(), CaseMode::ProperCase);
}

TEST_F(ModeReadingTest, FirstButtonThatIsOnWins) {
    click(control(u"Option4"));
    EXPECT_EQ(form1().caseMode(), CaseMode::SentenceCase);
    click(control(u"Option3"));
    // Turning Option3 on has to turn Option4 off, so the mode read next has a single button to
    // come from.
    EXPECT_FALSE(control<toolkit::OptionButton>(u"Option4").value());
    EXPECT_EQ(form1().caseMode(), CaseMode::Lowercase);
}

// Qt's arrow keys turn the next button of the group on before they move
// the focus to it; the emphasis and the label still follow the button on.
TEST_F(ModeReadingTest, ArrowKeysEmphasiseAndNameTheButtonTheyTurnOn) {
    QWidget* top = form().outerWindow()->window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    click(control(u"Option1"));
    const std::pair<Qt::Key, int> presses[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_Left, 0}};
    for (const auto& [key, on] : presses) {
        QTest::keyClick(QApplication::focusWidget(), key);
        const ModeButton& chosen = kButtons[on];
        SCOPED_TRACE(narrow(chosen.name));
        for (const ModeButton& button : kButtons) {
            const auto& option = control<toolkit::OptionButton>(button.name);
            EXPECT_EQ(option.value(), button.name == chosen.name);
            EXPECT_EQ(option.fontBold(), button.name == chosen.name);
        }
        EXPECT_EQ(QApplication::focusWidget(), control(chosen.name).widget());
        EXPECT_EQ(control(u"Label5").caption(),
                  std::u16string(u"Change Case to ") + chosen.caption);
        EXPECT_EQ(control(u"Text1").backColor(), chosen.colour);
        EXPECT_EQ(form1().caseMode(), chosen.mode);
    }
}

TEST_F(ModeReadingTest, NoModeOnceTheWindowIsGone) {
    click(control(u"CancelButton"));
    // The result is an optional: once the window is closed there are no buttons to read, and it is
    // empty instead of falling back to Uppercase.
    EXPECT_EQ(form1().caseMode(), std::nullopt);
}

} // namespace
} // namespace quillet::addin::test
