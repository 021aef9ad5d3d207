// OK with part of the text box selected: only that part is converted and
// the text box goes back to the active cell.

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "engine/case_engine.h"
#include "tests/driver/driver_fixture.h"

namespace quillet::driver::test {
namespace {

class TextBoxTest : public DriverTest {
protected:
    toolkit::TextBox& box() { return control<toolkit::TextBox>(u"Text1"); }
    // The person clicks into the text box and selects a stretch of it.
    void selectInBox(int start, int length) {
        box().setFocus();
        box().setSelStart(start);
        box().setSelLength(length);
    }
};

TEST_F(TextBoxTest, ConvertsTheSelectedWordAndSelectsItAgain) {
    user->typeInto(u"A1", u"hello world");
    user->select(u"A1");
    ASSERT_EQ(text1(), "hello world");
    selectInBox(6, 5);

    pressOK();

    EXPECT_EQ(text1(), "hello WORLD");
    EXPECT_EQ(formulaOf(u"A1"), "hello WORLD");
    EXPECT_EQ(box().selStart(), 6);
    EXPECT_EQ(box().selLength(), 5);
    EXPECT_EQ(u8(box().selText()), "WORLD");
    EXPECT_EQ(form().activeControl(), &box());
    EXPECT_TRUE(box().widget()->hasFocus());
    EXPECT_EQ(dialog().keptselection, u"");
    EXPECT_EQ(log->settings, joined(kSwitched, kPutBack));
    // No progress: the status line and percentage were not touched.
    EXPECT_EQ(caption(u"Label4"), "");
    EXPECT_EQ(log->calls("Range.Address"), 0);
}

TEST_F(TextBoxTest, PressingOkAgainConvertsTheSameStretchInTheNewMode) {
    user->typeInto(u"A1", u"hello world");
    user->select(u"A1");
    selectInBox(6, 5);
    pressOK();
    chooseMode(CaseMode::Uppercase); // the option button takes the focus
    box().setFocus();
    chooseMode(CaseMode::Lowercase);
    // Moving to the option button kept the selection again.
    EXPECT_EQ(dialog().keptselection, u"WORLD");
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "hello world");
}

TEST_F(TextBoxTest, OnlyTheActiveCellIsWritten) {
    put(u"A1", u"first");
    put(u"A2", u"second line");
    put(u"A3", u"third");
    user->select(u"A1:A3", u"A2");
    ASSERT_EQ(text1(), "second line");
    selectInBox(0, 6);
    pressOK();
    EXPECT_EQ(log->writes, std::vector<std::string>{"Sheet1!$A$2=SECOND line"});
    EXPECT_EQ(formulaOf(u"A1"), "first");
    EXPECT_EQ(formulaOf(u"A3"), "third");
}

TEST_F(TextBoxTest, NothingSelectedRunsTheRangeRunInstead) {
    put(u"A1", u"first");
    put(u"A2", u"second");
    user->select(u"A1:A2");
    selectInBox(2, 0);
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "FIRST");
    EXPECT_EQ(formulaOf(u"A2"), "SECOND");
    EXPECT_EQ(caption(u"Label4"), "100%");
}

TEST_F(TextBoxTest, SentenceCaseDropsTrailingSpacesAndTheSelectionCoversWhatFollows) {
    user->typeInto(u"A1", u"abc DEF   ghi");
    user->select(u"A1");
    selectInBox(4, 6);
    chooseMode(CaseMode::SentenceCase);
    box().setFocus();
    box().setSelStart(4);
    box().setSelLength(6);
    pressOK();

    engine::CaseEngine engine;
    const std::u16string converted = engine.sentencecase(u"DEF   ");
    ASSERT_LT(converted.size(), 6u);
    const std::u16string expected = u"abc " + converted + u"ghi";
    EXPECT_EQ(box().text(), expected);
    EXPECT_EQ(formulaOf(u"A1"), u8(expected));
    EXPECT_EQ(box().selStart(), 4);
    EXPECT_EQ(box().selLength(), 6);
    EXPECT_EQ(box().selText(), expected.substr(4, 6));
}

TEST_F(TextBoxTest, ProperCaseTreatsASelectionInsideAWordAsItsOwnText) {
    user->typeInto(u"A1", u"abcdef");
    user->select(u"A1");
    chooseMode(CaseMode::ProperCase);
    selectInBox(2, 3);
    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "abCdef");
    EXPECT_EQ(log->calls("Application.Proper"), 1);
}

TEST_F(TextBoxTest, LosingTheFocusKeepsWhatIsSelectedThenOrNothing) {
    put(u"A1", u"first words");
    user->select(u"A1");
    selectInBox(0, 5);
    control(u"Option2").setFocus();
    EXPECT_EQ(dialog().keptselection, u"first");

    selectInBox(3, 0);
    control(u"Option2").setFocus();
    EXPECT_EQ(dialog().keptselection, u"");
}

// The mend for a stale kept selection: the text box now shows another cell,
// so the kept text means nothing there.
TEST_F(TextBoxTest, HostSelectionChangeDropsTheKeptSelection) {
    put(u"A1", u"first words");
    put(u"B1", u"other cell");
    user->select(u"A1");
    selectInBox(6, 5);
    control(u"Option1").setFocus();
    ASSERT_EQ(dialog().keptselection, u"words");

    user->select(u"B1");
    EXPECT_EQ(text1(), "other cell");
    EXPECT_EQ(dialog().keptselection, u"");

    pressOK();
    EXPECT_EQ(formulaOf(u"A1"), "first words");
    EXPECT_EQ(formulaOf(u"B1"), "OTHER CELL");
}

// Events are off during a run: a cell picked in its yield is never mirrored,
// so the text box still shows the first cell. A stretch kept from that text
// must not be written into the cell picked.
TEST_F(TextBoxTest, AStretchKeptFromAnotherCellsTextIsDroppedInARunsYield) {
    put(u"A1", u"alpha");
    put(u"A2", u"beta");
    put(u"A3", u"gamma");
    put(u"C1", u"hello world");
    user->select(u"A1:A3");
    ASSERT_EQ(text1(), "alpha");
    bool pressed = false;
    duringRun(1, [&] {
        user->select(u"C1");
        selectInBox(0, 3);
        pressOK();
        pressed = true;
    });
    pressOK();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(formulaOf(u"C1"), "HELLO WORLD");
    EXPECT_EQ(formulaOf(u"A1"), "ALPHA");
    EXPECT_EQ(formulaOf(u"A2"), "BETA");
    EXPECT_EQ(formulaOf(u"A3"), "GAMMA");
    EXPECT_EQ(dialog().keptselection, u"");
}

TEST_F(TextBoxTest, ARefusalKeepsTheSelectionForTheNextOk) {
    user->typeInto(u"A1", u"hello world");
    user->select(u"A1");
    selectInBox(0, 5);
    user->protectSheet();
    pressOK();
    ASSERT_EQ(messages, std::vector<std::string>{"Please remove Sheet protection"});
    EXPECT_EQ(dialog().keptselection, u"hello");

    user->unprotectSheet();
    QTest::mouseClick(control(u"OKButton").widget(), Qt::LeftButton);
    EXPECT_EQ(formulaOf(u"A1"), "HELLO world");
}

TEST_F(TextBoxTest, TextTheHostCannotTakeEndsThroughTheFailurePath) {
    user->select(u"A1");
    box().setFocus();
    box().setText(u"=SUM(a1");
    box().setSelStart(5);
    box().setSelLength(2);
    pressOK();
    EXPECT_FALSE(form().loaded());
    EXPECT_EQ(formulaOf(u"A1"), "");
    EXPECT_EQ(log->settings,
              joined(kSwitched, {"Calculation=-4105", "EnableEvents=1", "ScreenUpdating=1"}));
}

TEST_F(TextBoxTest, AfterwardsTheBoxFollowsTheActiveCellAgain) {
    user->typeInto(u"A1", u"hello world");
    put(u"C3", u"elsewhere");
    user->select(u"A1");
    selectInBox(0, 5);
    pressOK();
    user->select(u"C3");
    EXPECT_EQ(text1(), "elsewhere");
    EXPECT_EQ(app->Calculation(), host::xlCalculationAutomatic);
    EXPECT_TRUE(app->EnableEvents());
}

// A cell text far longer than the box shows: the words tell every stretch
// of it from the others, and the end says whether it survived.
std::u16string longCellText() {
    std::u16string text;
    for (int i = 0; text.size() < 4u * toolkit::TextBox::kShownLimit; ++i) {
        const std::string word = "word" + std::to_string(i) + " ";
        text.append(word.begin(), word.end());
    }
    return text + u"and the very end";
}

struct LongStretch {
    const char* what;
    int start;
    int length;
};

const LongStretch longStretches[] = {
    {"near the start", 6, 5},
    {"up to the last unit shown", toolkit::TextBox::kShownLimit - 12, 12},
    {"all that is shown", 0, toolkit::TextBox::kShownLimit},
};

TEST_F(TextBoxTest, AStretchOfALongCellChangesOnlyThatStretchOfTheWholeText) {
    const std::u16string text = longCellText();
    for (const auto& c : longStretches) {
        put(u"A1", text);
        user->select(u"A1");
        auto* edit = qobject_cast<QPlainTextEdit*>(box().widget());
        ASSERT_NE(edit, nullptr);
        ASSERT_LE(edit->document()->characterCount() - 1, toolkit::TextBox::kShownLimit);
        ASSERT_TRUE(edit->isReadOnly());
        // The person selects in what the box shows.
        box().setFocus();
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(c.start);
        cursor.setPosition(c.start + c.length, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
        log->writes.clear();

        pressOK();

        std::u16string expected = text;
        for (std::size_t i = 0; i < static_cast<std::size_t>(c.length); ++i) {
            char16_t& unit = expected[static_cast<std::size_t>(c.start) + i];
            if (unit >= u'a' && unit <= u'z')
                unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
        EXPECT_EQ(user->activeWorksheet()->Range(u"A1")->Formula(), expected) << c.what;
        EXPECT_EQ(log->writes.size(), 1u) << c.what;
        EXPECT_EQ(box().text(), expected) << c.what;
        EXPECT_EQ(box().selStart(), c.start) << c.what;
        EXPECT_EQ(box().selLength(), c.length) << c.what;
        EXPECT_LE(edit->document()->characterCount() - 1, toolkit::TextBox::kShownLimit);
        EXPECT_TRUE(dialogShown()) << c.what;
    }
}

} // namespace
} // namespace quillet::driver::test
