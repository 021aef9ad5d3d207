/*
 * Checks that a TextBox on a shown form gives back exactly the UTF-16 text it was given, although
 * the QPlainTextEdit beneath it has its own ideas about line ends and special characters. The
 * tests go in through the control's setters or through key events sent to the edit, then compare
 * the control's answers with the widget's cursor, font and palette. Positions and lengths count
 * code units, so a CR LF pair or a surrogate pair takes two. The last tests count layout passes
 * over long texts and check the wrap mode.
 */
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QTextCursor>

#include "gui_support.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"

namespace quillet::toolkit {
namespace {

class TextBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setOnLoad([this] {
            auto& text = m_form.add<TextBox>(u"Text1");
            text.move(120, 120, 6000, 900);
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null m_text.
        ASSERT_TRUE(testing::showActive(m_form));
        m_text = m_form.find<TextBox>(u"Text1");
        ASSERT_NE(m_text, nullptr);
    }

    // The cast is unchecked and holds only while TextBox is built on a QPlainTextEdit.
    QPlainTextEdit* edit() const { return static_cast<QPlainTextEdit*>(m_text->widget()); }

    Form m_form;
    // Null until SetUp has shown the form, because the load handler creates the box.
    TextBox* m_text = nullptr;
};

struct FidelityCase {
    const char* what;
    std::u16string text;
};

// QTextDocument::toPlainText() turns no-break spaces into spaces and separators and frame marks
// into line feeds, so these texts would not survive a plain round trip. The high surrogate literal
// is split because "\xD800cd" would read c and d as hex digits, and the NUL case passes its
// length, 5, because a bare pointer would end at the NUL.
const FidelityCase fidelityCases[] = {
    {"CR LF pairs", u"first\r\nsecond\r\n"},
    {"lone CR and lone LF", u"a\rb\nc"},
    {"no-break space", u"x\u00A0y\u00A0"},
    {"lone high surrogate", u"ab\xD800"
                            u"cd"},
    {"lone low surrogate at the end", u"ab\xDC00"},
    {"pair", u"\xD83D\xDE00!"},
    {"byte-order mark first", u"\uFEFFtext"},
    {"line and paragraph separators", u"a\u2028b\u2029c"},
    {"frame marks", u"\uFDD0x\uFDD1"},
    {"tab and NUL", std::u16string(u"a\tb\0c", 5)},
    {"empty", u""},
};

TEST_F(TextBoxTest, TextComesBackExactly) {
    for (const auto& c : fidelityCases) {
        m_text->setText(c.text);
        EXPECT_EQ(m_text->text(), c.text) << c.what;
        // The document holds one character per code unit, so positions agree.
        QTextCursor end = edit()->textCursor();
        end.movePosition(QTextCursor::End);
        // The CR LF case must end at 5 + 2 + 6 + 2 = 15; folding each pair into one break would
        // end it at 13.
        EXPECT_EQ(end.position(), static_cast<int>(c.text.size())) << c.what;
        // An edit by hand keeps the rest exact.
        m_text->setFocus();
        // Setting the text left the caret at 0, so it has to move to the end for the Z to be
        // appended.
        m_text->setSelStart(static_cast<int>(c.text.size()));
        QTest::keyClicks(edit(), "Z");
        EXPECT_EQ(m_text->text(), c.text + u"Z") << c.what;
    }
}

TEST_F(TextBoxTest, SelectionCountsCodeUnitsAndShowsInTheWidget) {
    const std::u16string text = u"ab\r\n\xD83D\xDE00\u00A0z";
    m_text->setText(text);
    // The text is eight units long and some ranges cut through a pair: start 3 takes the LF and
    // the high surrogate, start 5 the low surrogate and the no-break space.
    for (int start = 0; start < static_cast<int>(text.size()); ++start) {
        m_text->setSelStart(start);
        m_text->setSelLength(2);
        // Only start 7 has fewer than two units left, so there the length comes back as 1.
        const int length = std::min(2, static_cast<int>(text.size()) - start);
        EXPECT_EQ(m_text->selStart(), start);
        EXPECT_EQ(m_text->selLength(), length);
        EXPECT_EQ(m_text->selText(), text.substr(start, length)) << start;
        EXPECT_EQ(edit()->textCursor().selectionStart(), start);
    }
}

TEST_F(TextBoxTest, SelTextReplacesTheSelection) {
    m_text->setText(u"hello world");
    m_text->setSelStart(6);
    m_text->setSelLength(5);
    EXPECT_EQ(m_text->selText(), u"world");
    m_text->setSelText(u"WORLD");
    EXPECT_EQ(m_text->text(), u"hello WORLD");
    // The caret lands behind the inserted text, at 6 + 5, with nothing selected.
    EXPECT_EQ(m_text->selStart(), 11);
    EXPECT_EQ(m_text->selLength(), 0);
    m_text->setSelStart(6);
    m_text->setSelLength(5);
    EXPECT_EQ(m_text->selText(), u"WORLD");
    EXPECT_EQ(edit()->textCursor().selectedText(), QStringLiteral("WORLD"));
}

TEST_F(TextBoxTest, SelTextWithNothingSelectedInsertsAtTheCaret) {
    m_text->setText(u"a\r\nb");
    m_text->setSelStart(3);
    m_text->setSelText(u"\u00A0X");
    EXPECT_EQ(m_text->text(), u"a\r\n\u00A0Xb");
    // The caret moves from 3 past the two inserted units.
    EXPECT_EQ(m_text->selStart(), 5);
}

TEST_F(TextBoxTest, SelTextCanShortenAndEmpty) {
    m_text->setText(u"one two  ");
    m_text->setSelStart(4);
    // Units 4 to 8 are "two" and both trailing spaces. What remains, "one 2", is again five units,
    // so the next selection covers all of it.
    m_text->setSelLength(5);
    m_text->setSelText(u"2");
    EXPECT_EQ(m_text->text(), u"one 2");
    m_text->setSelStart(0);
    m_text->setSelLength(5);
    m_text->setSelText(u"");
    EXPECT_EQ(m_text->text(), u"");
    EXPECT_EQ(m_text->selStart(), 0);
}

TEST_F(TextBoxTest, SelectionIsClampedToTheText) {
    m_text->setText(u"abc");
    m_text->setSelStart(10);
    EXPECT_EQ(m_text->selStart(), 3);
    m_text->setSelStart(1);
    // From position 1 only two of the three units are left, so a length of 10 shrinks to 2.
    m_text->setSelLength(10);
    EXPECT_EQ(m_text->selLength(), 2);
    m_text->setSelStart(-4);
    EXPECT_EQ(m_text->selStart(), 0);
}

TEST_F(TextBoxTest, SettingTextPutsTheCaretAtTheStart) {
    m_text->setText(u"abcdef");
    m_text->setSelStart(2);
    m_text->setSelLength(3);
    m_text->setText(u"xyz");
    EXPECT_EQ(m_text->selStart(), 0);
    EXPECT_EQ(m_text->selLength(), 0);
}

TEST_F(TextBoxTest, TypingKeepsTheUntouchedTextExact) {
    m_text->setText(u"a\r\nb\u00A0c\xD800");
    m_text->setFocus();
    m_text->setSelStart(4); // after "b"
    QTest::keyClicks(edit(), "Z");
    EXPECT_EQ(m_text->text(), u"a\r\nbZ\u00A0c\xD800");
    EXPECT_EQ(m_text->selStart(), 5);

    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(m_text->text(), u"a\r\nbZ\r\n\u00A0c\xD800");
    // Return enters a CR LF pair, so the caret advances by two, from 5 to 7.
    EXPECT_EQ(m_text->selStart(), 7);

    // Backspace removes one code unit, the LF, and leaves the CR in the text.
    QTest::keyClick(edit(), Qt::Key_Backspace);
    EXPECT_EQ(m_text->text(), u"a\r\nbZ\r\u00A0c\xD800");
}

TEST_F(TextBoxTest, KeyboardSelectionReachesSelStartAndLength) {
    m_text->setText(u"hello world");
    m_text->setFocus();
    m_text->setSelStart(6);
    // The selection is made in the widget alone, from 6 to 11, and the control has to report it
    // without having set it.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(edit(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(m_text->selStart(), 6);
    EXPECT_EQ(m_text->selLength(), 5);
    EXPECT_EQ(m_text->selText(), u"world");
}

TEST_F(TextBoxTest, TypingOverASelectionReplacesIt) {
    m_text->setText(u"x\u00A0hello\u00A0y");
    m_text->setFocus();
    m_text->setSelStart(2);
    m_text->setSelLength(5);
    QTest::keyClicks(edit(), "HI");
    EXPECT_EQ(m_text->text(), u"x\u00A0HI\u00A0y");
}

TEST_F(TextBoxTest, BoldAndBackgroundKeepTheText) {
    m_text->setText(u"a\r\nb\u00A0");
    m_text->setFontBold(true);
    m_text->setBackColor(0x00C0E0FF);
    EXPECT_TRUE(m_text->fontBold());
    EXPECT_TRUE(edit()->font().bold());
    // Red sits in the lowest byte of the colour value: 0x00C0E0FF is red FF, green E0, blue C0.
    EXPECT_EQ(edit()->palette().color(QPalette::Base), QColor(0xFF, 0xE0, 0xC0));
    EXPECT_EQ(m_text->text(), u"a\r\nb\u00A0");
}

// Counts what makes Qt lay a long text out anew: the text put into the
// document, and a font change while the document holds it. Every such pass
// over an unbroken stretch is what froze the dialog.
class LongTextLayouts : public QObject {
public:
    explicit LongTextLayouts(QPlainTextEdit* edit) : m_edit(edit) {
        edit->installEventFilter(this);
        QObject::connect(edit->document(), &QTextDocument::contentsChange, this,
                         [this](int, int, int added) {
                             if (added > kLong)
                                 ++m_passes;
                         });
    }
    // The passes since the last call, once the pending display is pushed.
    int take() {
        // The flush has to come first, or a change still pending would be counted in the next
        // call.
        flushDisplay();
        QCoreApplication::processEvents();
        return std::exchange(m_passes, 0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter only counts; the base class lets the event go on to the edit.
        if (event->type() == QEvent::FontChange && m_edit->document()->characterCount() > kLong)
            ++m_passes;
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kLong = 1000;
    QPlainTextEdit* m_edit;
    int m_passes = 0;
};

TEST_F(TextBoxTest, ALongTextIsLaidOutAtMostOncePerChange) {
    LongTextLayouts layouts(edit());
    const std::u16string word(20000, u'a');
    m_text->setText(word);
    EXPECT_EQ(layouts.take(), 1) << "new text";
    // Toggling guarantees a real font change whatever weight the box started with.
    m_text->setFontBold(!m_text->fontBold());
    EXPECT_EQ(layouts.take(), 1) << "bold";
    m_text->setBackColor(0x00C0E0FF);
    m_text->setForeColor(0x00000080);
    EXPECT_EQ(layouts.take(), 0) << "colours";
    // What the dialog does when the active cell changes.
    m_text->setText(std::u16string(20000, u'b'));
    m_text->setBackColor(0x00FFE0C0);
    m_text->setFontBold(!m_text->fontBold());
    EXPECT_EQ(layouts.take(), 1) << "text, colour and bold together";
    m_text->setSelStart(100);
    m_text->setSelLength(5);
    m_text->setSelText(u"XYZ");
    // The three new units alone stay below the counter's threshold, so the 1 stands for a change
    // that covers the long text, and it may happen only once.
    EXPECT_EQ(layouts.take(), 1) << "a replaced selection";
    // Five of the 20000 units were replaced: 100 before them and 19895 after them remain.
    EXPECT_EQ(m_text->text(), std::u16string(100, u'b') + u"XYZ" + std::u16string(19895, u'b'));
}

// Without a break a million units wrap anywhere (quickly); prose still
// wraps between words.
TEST_F(TextBoxTest, AnUnbrokenStretchWrapsAnywhereAndProseBetweenWords) {
    const std::u16string word = std::u16string(5000, u'x') + u"\r\ny";
    m_text->setText(word);
    EXPECT_EQ(edit()->wordWrapMode(), QTextOption::WrapAnywhere);
    // Without wrapping the stretch would be a single line, so the count shows that the mode
    // reached the layout.
    EXPECT_GT(edit()->document()->firstBlock().layout()->lineCount(), 10);
    EXPECT_EQ(m_text->text(), word);
    m_text->setText(u"some words that wrap between them");
    // The mode must follow each new text and not stick after a long stretch.
    EXPECT_EQ(edit()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace
} // namespace quillet::toolkit
