#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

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

// Words whose numbers tell every stretch of the text from the others.
std::u16string numberedWords(std::size_t length) {
    std::u16string text;
    for (int i = 0; text.size() < length; ++i) {
        const std::string word = "word" + std::to_string(i) + (i % 9 == 8 ? "\r\n" : " ");
        text.append(word.begin(), word.end());
    }
    text.resize(length);
    return text;
}

// Everything the document was given, counted as Qt lays it out.
class LaidOut {
public:
    explicit LaidOut(QPlainTextEdit* edit) {
        QObject::connect(edit->document(), &QTextDocument::contentsChange, &m_context,
                         [this](int, int, int added) { m_added += added; });
    }
    long long take() {
        flushDisplay();
        return std::exchange(m_added, 0);
    }

private:
    QObject m_context;
    long long m_added = 0;
};

// The unit the document holds for a code unit of text: the document's own
// paragraph break for a line feed, as the box shows one.
QString asShown(std::u16string_view text) {
    QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QChar(u'\n'), QChar(QChar::ParagraphSeparator));
    shown.replace(QChar(u'\r'), QChar(u'\u200B'));
    return shown;
}

QString documentText(const QPlainTextEdit& edit) {
    QString text = edit.toPlainText();
    text.replace(QChar(u'\n'), QChar(QChar::ParagraphSeparator));
    return text;
}

constexpr auto kLimit = static_cast<std::size_t>(TextBox::kShownLimit);

struct LengthCase {
    std::size_t length;
    bool shortened;
};

const LengthCase lengthCases[] = {
    {kLimit - 1, false}, {kLimit, false}, {kLimit + 1, true}, {40 * kLimit + 3, true}};

TEST_F(TextBoxTest, AVeryLongTextIsLaidOutOnlyAsFarAsTheShownLimit) {
    LaidOut laidOut(edit());
    for (const auto& c : lengthCases) {
        const std::u16string text = numberedWords(c.length);
        m_text->setText(text);
        const std::size_t shown = std::min(c.length, kLimit);
        EXPECT_LE(laidOut.take(), static_cast<long long>(kLimit) + 1) << c.length;
        EXPECT_EQ(documentText(*edit()), asShown(std::u16string_view(text).substr(0, shown)))
            << c.length;
        EXPECT_EQ(m_text->text(), text) << c.length;
        EXPECT_EQ(edit()->isReadOnly(), c.shortened) << c.length;
        if (c.shortened) {
            EXPECT_TRUE(edit()->toolTip().contains(QStringLiteral("the rest is not shown")))
                << edit()->toolTip().toStdString();
            EXPECT_TRUE(edit()->toolTip().contains(QLocale().toString(qulonglong(c.length))));
        } else {
            EXPECT_EQ(edit()->toolTip(), QString()) << c.length;
        }
    }
}

TEST_F(TextBoxTest, AShortenedTextDoesNotEndInHalfAPair) {
    const std::u16string text =
        std::u16string(kLimit - 1, u'x') + u"\xD83D\xDE00" + std::u16string(10, u'y');
    m_text->setText(text);
    EXPECT_EQ(edit()->document()->characterCount() - 1, TextBox::kShownLimit - 1);
    EXPECT_TRUE(edit()->isReadOnly());
    EXPECT_EQ(m_text->text(), text);
}

// What a person can do to a text too long to show: select and copy, never
// change it, not even by undoing; a shorter text after it is editable again.
TEST_F(TextBoxTest, AShortenedTextTakesNoTypingButASelection) {
    const std::u16string text = numberedWords(3 * kLimit);
    m_text->setText(text);
    m_text->setFocus();
    m_text->setSelStart(5);
    QTest::keyClicks(edit(), "Z");
    QTest::keyClick(edit(), Qt::Key_Return);
    QTest::keyClick(edit(), Qt::Key_Delete);
    QTest::keyClick(edit(), Qt::Key_Backspace);
    QTest::keyClick(edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_text->text(), text);
    EXPECT_TRUE(edit()->isReadOnly());

    for (int i = 0; i < 4; ++i)
        QTest::keyClick(edit(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(m_text->selStart(), 5);
    EXPECT_EQ(m_text->selLength(), 4);
    EXPECT_EQ(m_text->selText(), text.substr(5, 4));

    m_text->setText(u"short");
    EXPECT_FALSE(edit()->isReadOnly());
    EXPECT_EQ(edit()->toolTip(), QString());
    m_text->setFocus();
    m_text->setSelStart(5);
    QTest::keyClicks(edit(), "er");
    EXPECT_EQ(m_text->text(), u"shorter");
    QTest::keyClick(edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_text->text(), u"short");
}

// A stretch the person selects in the part shown, and one the program
// selects beyond it, are stretches of the whole text, and replacing either
// leaves the rest of it as it was.
TEST_F(TextBoxTest, AStretchOfAShortenedTextIsAStretchOfTheWholeText) {
    const std::u16string text = numberedWords(5 * kLimit);
    m_text->setText(text);
    LaidOut laidOut(edit());
    const int start = TextBox::kShownLimit - 9;
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(TextBox::kShownLimit, QTextCursor::KeepAnchor);
    edit()->setTextCursor(cursor);
    EXPECT_EQ(m_text->selStart(), start);
    EXPECT_EQ(m_text->selLength(), 9);
    EXPECT_EQ(m_text->selText(), text.substr(start, 9));

    m_text->setSelText(u"[replaced]");
    std::u16string expected = text;
    expected.replace(start, 9, u"[replaced]");
    EXPECT_EQ(m_text->text(), expected);
    EXPECT_LE(laidOut.take(), static_cast<long long>(kLimit) + 1);
    EXPECT_EQ(documentText(*edit()), asShown(std::u16string_view(expected).substr(0, kLimit)));

    const int far = 3 * TextBox::kShownLimit;
    m_text->setSelStart(far);
    m_text->setSelLength(6);
    EXPECT_EQ(m_text->selText(), expected.substr(far, 6));
    EXPECT_LE(edit()->textCursor().selectionEnd(), TextBox::kShownLimit);
    m_text->setSelText(u"FAR");
    expected.replace(far, 6, u"FAR");
    EXPECT_EQ(m_text->text(), expected);
}

} // namespace
} // namespace quillet::toolkit
