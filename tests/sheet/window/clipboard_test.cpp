// Copy, cut and paste through the system clipboard, as other programs see it.

#include <QClipboard>
#include <QMimeData>

#include "host/error.h"
#include "tests/sheet/window/window_fixture.h"

namespace quillet::sheet::test {
namespace {

class ClipboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        openBook();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Edit ▸ Cut, Copy or Paste from the menu.
    void edit(const QString& text) {
        openMenu(QStringLiteral("EditMenu"));
        QAction* a = menuAction(QStringLiteral("EditMenu"), text);
        ASSERT_NE(a, nullptr) << text.toStdString();
        ASSERT_TRUE(a->isEnabled()) << text.toStdString();
        a->trigger();
    }
    void copy() { edit(QStringLiteral("&Copy")); }
    void cut() { edit(QStringLiteral("Cu&t")); }
    void paste() { edit(QStringLiteral("&Paste")); }
    static QClipboard* clipboard() { return QApplication::clipboard(); }
    std::u16string at(std::u16string_view cell) { return range(cell)->Formula(); }
    void put(std::u16string_view cell, std::u16string_view text) {
        window->user().typeInto(cell, text);
    }
    void select(std::u16string_view ref) {
        window->user().select(ref);
        window->refreshNow();
    }
};

TEST_F(ClipboardTest, CopiedCellsGoOutAsTabSeparatedShownText) {
    put(u"A1", u"plain");
    put(u"B1", u"=1+1");
    put(u"A2", u"say \"hi\"");
    put(u"C2", u"'007");
    range(u"A3")->setFormula(u"tab\there");
    range(u"B3")->setFormula(u"two\nlines");
    select(u"A1:C3");
    // Ctrl+C as the person presses it.
    QTest::keyClick(window->grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard()->text(), QStringLiteral("plain\t2\t\n"
                                                  "\"say \"\"hi\"\"\"\t\t007\n"
                                                  "\"tab\there\"\t\"two\nlines\"\t"));
    EXPECT_TRUE(window->grid()->marquee().has_value());
    // Escape takes the frame away.
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->grid()->marquee().has_value());
}

TEST_F(ClipboardTest, AnotherProgramsTextIsTypedIntoTheCellsAsOneUndoStep) {
    put(u"E1", u"before");
    clipboard()->setText(
        QStringLiteral("007\t'007\t\r\n=1+1\t1.50\t\"a \"\"quote\"\"\tand tab\"\r\n"
                       "mary\t\tend\r\n"));
    select(u"D1");
    paste();
    EXPECT_EQ(at(u"D1"), u"7");
    EXPECT_EQ(at(u"E1"), u"'007");
    EXPECT_EQ(at(u"F1"), u"");
    EXPECT_EQ(at(u"D2"), u"=1+1");
    EXPECT_EQ(at(u"E2"), u"1.5");
    EXPECT_EQ(at(u"F2"), u"a \"quote\"\tand tab");
    EXPECT_EQ(at(u"D3"), u"mary");
    EXPECT_EQ(at(u"E3"), u"");
    EXPECT_EQ(at(u"F3"), u"end");
    EXPECT_EQ(at(u"D4"), u""); // the trailing line break adds no row
    EXPECT_EQ(selectionAddress(), u"$D$1:$F$3");
    // Round trip: copied back out, the shown text comes back.
    copy();
    EXPECT_EQ(clipboard()->text(), QStringLiteral("7\t007\t\n2\t1.5\t\"a \"\"quote\"\"\tand tab\"\n"
                                                  "mary\t\tend"));

    edit(QStringLiteral("&Undo"));
    EXPECT_EQ(at(u"E1"), u"before");
    EXPECT_EQ(at(u"D1"), u"");
    EXPECT_EQ(at(u"F3"), u"");
}

TEST_F(ClipboardTest, WithinTheHostFormulasMoveAndACutIsPastedOnce) {
    put(u"A1", u"5");
    put(u"B1", u"=A1*2");
    put(u"B2", u"=B1+A$1");
    select(u"B1:B2");
    copy();
    select(u"D5");
    paste();
    EXPECT_EQ(at(u"D5"), u"=C5*2");
    EXPECT_EQ(at(u"D6"), u"=D5+C$1");
    select(u"A1");
    paste(); // B1's A1 would be left of column A
    EXPECT_EQ(at(u"A1"), u"=#REF!*2");

    put(u"H1", u"moved");
    put(u"H2", u"=H1");
    select(u"H1:H2");
    cut();
    select(u"J3");
    paste();
    EXPECT_EQ(at(u"H1"), u"");
    EXPECT_EQ(at(u"H2"), u"");
    EXPECT_EQ(at(u"J3"), u"moved");
    EXPECT_EQ(at(u"J4"), u"=J3");
    EXPECT_FALSE(window->grid()->marquee().has_value());
    EXPECT_EQ(clipboard()->text(), QString());
    // One Undo: the cut cells back, the pasted ones gone.
    edit(QStringLiteral("&Undo"));
    EXPECT_EQ(at(u"H1"), u"moved");
    EXPECT_EQ(at(u"H2"), u"=H1");
    EXPECT_EQ(at(u"J3"), u"");
}

TEST_F(ClipboardTest, WhileTypingInACellTheMenuWorksOnTheTypedText) {
    put(u"A1", u"cell");
    clipboard()->setText(QStringLiteral("pasted"));
    select(u"B2");
    QTest::keyClicks(window->grid(), QStringLiteral("x"));
    ASSERT_TRUE(window->grid()->editing());
    paste();
    ASSERT_TRUE(window->grid()->editing());
    EXPECT_EQ(window->grid()->editor()->text(), QStringLiteral("xpasted"));
    window->grid()->editor()->selectAll();
    copy();
    EXPECT_EQ(clipboard()->text(), QStringLiteral("xpasted"));
    EXPECT_EQ(at(u"B2"), u"");
    QTest::keyClick(window->grid()->editor(), Qt::Key_Return);
    EXPECT_EQ(at(u"B2"), u"xpasted");
}

TEST_F(ClipboardTest, RefusedPastesSayWhyAndWriteNothing) {
    clipboard()->setText(QStringLiteral("a\nb"));
    const struct {
        const char16_t* selection;
        bool protect;
        QString message;
    } cases[] = {
        {u"A1,C3", false, QStringLiteral("That command cannot be used on multiple selections.")},
        {u"B1048576", false,
         QStringLiteral("The data cannot be pasted here: it would run past the last row or "
                        "column of the sheet.")},
        {u"A1", true, QString::fromStdU16String(std::u16string(host::text::kProtected))},
    };
    for (const auto& c : cases) {
        select(c.selection);
        if (c.protect)
            window->user().protectSheet();
        paste();
        EXPECT_EQ(window->statusMessage(), c.message);
        EXPECT_TRUE(app->activeWorkbook()->activeSlot().worksheet->cells().empty());
    }
    select(u"A1,C3");
    copy();
    EXPECT_EQ(window->statusMessage(),
              QStringLiteral("That command cannot be used on multiple selections."));
}

TEST_F(ClipboardTest, TheFrameGoesWhenAnotherProgramTakesTheClipboard) {
    put(u"A1", u"copied");
    select(u"A1:D3");
    copy();
    ASSERT_TRUE(window->grid()->marquee().has_value());
    // A second copy of our own keeps a frame, round the new cells.
    select(u"B2");
    copy();
    ASSERT_TRUE(window->grid()->marquee().has_value());
    EXPECT_EQ(window->grid()->marquee()->area, sheet::Area::cell({2, 2}));
    clipboard()->setText(QStringLiteral("from elsewhere"));
    EXPECT_FALSE(window->grid()->marquee().has_value());
    // What is pasted is what the other program offers.
    select(u"E5");
    paste();
    EXPECT_EQ(at(u"E5"), u"from elsewhere");
}

} // namespace
} // namespace quillet::sheet::test
