#include "sheet/clipboard.h"

#include "host_fixture.h"

namespace quillet::sheet::test {
namespace {

using Rows = TextRows;

// Each case is checked both ways, so what is written must read back as the same rows. A tab, a
// line break or a quote inside a value calls for quotes around it, and inner quotes are doubled.
// An apostrophe or leading zeros do not.
TEST(ClipboardTextTest, WritesTabsAndLinesAndQuotesOnlyWhatNeedsIt) {
    const struct {
        Rows rows;
        std::u16string text;
    } cases[] = {
        {{{u"a", u"b"}, {u"c", u"d"}}, u"a\tb\nc\td"},
        {{{u"one"}}, u"one"},
        {{{u"", u"x", u""}}, u"\tx\t"},
        {{{u"tab\there"}}, u"\"tab\there\""},
        {{{u"two\nlines", u"cr\rhere"}}, u"\"two\nlines\"\t\"cr\rhere\""},
        {{{u"say \"hi\""}}, u"\"say \"\"hi\"\"\""},
        {{{u"it's"}, {u"007"}}, u"it's\n007"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toClipboardText(c.rows), c.text);
        EXPECT_EQ(fromClipboardText(c.text), c.rows);
    }
}

// These cases are only read, since several texts can give the same rows and would not be written
// back alike. Just one break at the end is ignored: "a\n\n" still has an empty second row, and a
// lone break is one row with an empty cell, while an empty text has no rows.
TEST(ClipboardTextTest, ReadsEveryLineBreakAndIgnoresOneAtTheEnd) {
    const struct {
        std::u16string text;
        Rows rows;
    } cases[] = {
        {u"a\r\nb\rc\nd", {{u"a"}, {u"b"}, {u"c"}, {u"d"}}},
        {u"a\tb\r\n", {{u"a", u"b"}}},
        {u"a\n\n", {{u"a"}, {u""}}},
        {u"\n", {{u""}}},
        {u"", {}},
        {u"x\t\ty\n", {{u"x", u"", u"y"}}},
        // A quote that never closes is no quoting; one inside a value is kept.
        {u"\"open\tend", {{u"\"open", u"end"}}},
        {u"mid\"dle", {{u"mid\"dle"}}},
        {u"\"multi\r\nline\"\tnext\r\n", {{u"multi\r\nline", u"next"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromClipboardText(c.text), c.rows) << std::string(c.text.begin(), c.text.end());
}

TEST(MoveReferencesTest, RelativePartsMoveAndWhatLeavesTheSheetIsRefError) {
    const struct {
        const char16_t* formula;
        int rows, columns;
        const char16_t* moved;
    } cases[] = {
        {u"=A1+B2", 1, 2, u"=C2+D3"},
        {u"=$A$1+A$1+$A1", 2, 2, u"=$A$1+C$1+$A3"},
        {u"=SUM(A1:B3)*2", 3, 0, u"=SUM(A4:B6)*2"},
        {u"=Sheet2!B2&\"A1\"", -1, -1, u"=Sheet2!A1&\"A1\""},
        {u"=A1", -1, 0, u"=#REF!"},
        {u"=B:B", 5, 1, u"=C:C"},
        {u"=2:3", 1, 7, u"=3:4"},
        {u"=Sheet2!A2+1", 0, -1, u"=Sheet2!#REF!+1"},
        {u"=XFD1", 0, 1, u"=#REF!"},
        // Each corner keeps its own dollars, also when the moved one passes
        // the fixed one and the two change places.
        {u"=SUM(A$3:A6)", 2, 1, u"=SUM(B$3:B8)"},
        {u"=SUM(A$3:A6)", -5, 0, u"=SUM(A1:A$3)"},
        {u"=SUM($C1:E1)", 0, -4, u"=SUM(A1:$C1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moveReferences(c.formula, c.rows, c.columns), c.moved)
            << std::string(c.formula, c.formula + std::char_traits<char16_t>::length(c.formula));
}

class PasteTest : public HostTest {
protected:
    Worksheet& sheet() { return *user->activeWorksheet(); }
    // Reads what the formula bar would hold, not the displayed value, so a text keeps its leading
    // apostrophe and a formula its source.
    std::u16string at(std::u16string_view cell) { return range(cell)->Formula(); }
    Area area(std::u16string_view ref) { return sheet().parseAreas(ref).front(); }
};

TEST_F(PasteTest, OtherProgramsTextIsTypedAsAPersonTypesIt) {
    user->select(u"B2");
    // Typing rules decide what each cell becomes: 007 turns into the number 7, the apostrophe
    // keeps '007 a text, and 1.50 loses its last zero.
    user->paste(typedBlock(fromClipboardText(u"007\t'007\n=1+1\t1.50\nTRUE\tmary\n")));
    EXPECT_EQ(at(u"B2"), u"7");
    EXPECT_EQ(at(u"C2"), u"'007");
    EXPECT_EQ(at(u"B3"), u"=1+1");
    EXPECT_EQ(sheet().shownText({3, 2}), u"2");
    EXPECT_EQ(at(u"C3"), u"1.5");
    EXPECT_EQ(at(u"B4"), u"TRUE");
    EXPECT_EQ(at(u"C4"), u"mary");
    // The selection grows from the single cell B2 to the three rows and two columns that were
    // pasted.
    EXPECT_EQ(selectionRange()->Address(false), u"$B$2:$C$4");
    // A malformed formula refuses the whole paste.
    user->select(u"E1");
    // The refusal comes while the block is being built, before paste is called, so the good first
    // line is not written either.
    EXPECT_THROW(typedBlock(fromClipboardText(u"ok\n=1+")), host::Error);
}

TEST_F(PasteTest, WithinTheHostFormulasMoveAndACutEmptiesItsSourceInOneStep) {
    user->typeInto(u"A1", u"5");
    user->typeInto(u"B1", u"=A1*2");
    user->typeInto(u"A2", u"kept");
    const CellBlock copied = copyBlock(sheet(), area(u"A1:B1"));
    user->select(u"C5");
    user->paste(copied);
    // The block went from A1 to C5, 4 rows down and 2 columns across, so the A1 in the formula
    // became C5.
    EXPECT_EQ(at(u"D5"), u"=C5*2");

    const CellBlock cut = copyBlock(sheet(), area(u"A1:B1"));
    user->select(u"A10");
    // Naming the source makes this a move: the paste also empties A1:B1. A2 lies outside the cut
    // and must stay.
    user->paste(cut, CutSource{user->activeWorksheet(), area(u"A1:B1")});
    EXPECT_EQ(at(u"A1"), u"");
    EXPECT_EQ(at(u"B1"), u"");
    EXPECT_EQ(at(u"A10"), u"5");
    EXPECT_EQ(at(u"B10"), u"=A10*2");
    EXPECT_EQ(at(u"A2"), u"kept");
    // One Undo: the source back and the target empty again.
    ASSERT_TRUE(user->undo());
    EXPECT_EQ(at(u"A1"), u"5");
    EXPECT_EQ(at(u"B1"), u"=A1*2");
    EXPECT_EQ(at(u"A10"), u"");
    // The earlier copy was a step of its own, so this undo leaves it in place.
    EXPECT_EQ(at(u"D5"), u"=C5*2");
}

TEST_F(PasteTest, OneValueFillsTheSelectionAndMergedBlocksTakeItInTheirFirstCell) {
    user->merge(u"B2:C3");
    // Row 4 is hidden, yet it must be filled like the other selected rows.
    user->hideRows(u"4:4");
    user->select(u"A1:C4");
    user->paste(typedBlock({{u"x"}}));
    for (const char16_t* cell : {u"A1", u"B1", u"C1", u"A2", u"B2", u"A4", u"C4"})
        EXPECT_EQ(at(cell), u"x") << std::u16string_view(cell).size();
    // The merged block B2:C3 takes the value in B2 only. Its other cells must not exist at all,
    // rather than merely look empty.
    EXPECT_EQ(sheet().cellAt({2, 3}), nullptr);
    EXPECT_EQ(sheet().cellAt({3, 2}), nullptr);
    // A block: each value to its cell, the merged block's first cell only.
    user->select(u"B2");
    user->paste(typedBlock(fromClipboardText(u"1\t2\n3\t4")));
    // The 2, 3 and 4 fall on covered cells of the merged block and are dropped.
    EXPECT_EQ(at(u"B2"), u"1");
    EXPECT_EQ(sheet().cellAt({2, 3}), nullptr);
    EXPECT_EQ(sheet().cellAt({3, 3}), nullptr);
}

TEST_F(PasteTest, RefusalsWriteNothing) {
    user->typeInto(u"A1", u"before");
    const CellBlock two = typedBlock({{u"a", u"b"}, {u"c", u"d"}});
    const struct {
        std::function<void()> prepare;
        std::int32_t number;
    } cases[] = {
        {[&] { user->select(u"A1048576"); }, host::kFailed},
        {[&] { user->select(u"XFD5"); }, host::kFailed},
        {[&] { user->select(u"A1,C3"); }, host::kFailed},
        {[&] {
             user->select(u"A1");
             user->protectSheet();
         },
         host::kSheetProtected},
    };
    for (const auto& c : cases) {
        c.prepare();
        EXPECT_EQ(errorNumber([&] { user->paste(two); }), c.number);
        EXPECT_EQ(at(u"A1"), u"before");
        EXPECT_EQ(sheet().cells().size(), 1u);
    }
    // One value over the whole sheet would pass the host's cell limit.
    user->unprotectSheet();
    user->selectAll();
    std::u16string why;
    EXPECT_EQ(errorNumber([&] { user->paste(typedBlock({{u"x"}})); }, &why), host::kFailed);
    EXPECT_EQ(why, u"The data cannot be pasted: it holds more cells than a sheet takes.");
    EXPECT_EQ(sheet().cells().size(), 1u);
    user->protectSheet();
    // The cut's sheet protected: nothing is written anywhere.
    user->addWorksheet();
    EXPECT_EQ(errorNumber([&] {
                  user->paste(typedBlock({{u"x"}}),
                              CutSource{book->sheets()[0].worksheet,
                                        book->sheets()[0].worksheet->parseAreas(u"A1").front()});
              }),
              host::kSheetProtected);
    EXPECT_EQ(sheet().cells().size(), 0u);
}

TEST_F(PasteTest, AMillionRowsPasteInOneGoWithProgress) {
    std::u16string text;
    for (int r = 1; r <= 1'000'000; ++r)
        text += u"name " + toU16(r) + u'\n';
    // The text ends with a line break, which must not add a row, so exactly a million come out.
    // That still fits on a sheet of 1,048,576 rows.
    const TextRows rows = fromClipboardText(text);
    ASSERT_EQ(rows.size(), 1'000'000u);
    int reports = 0;
    user->select(u"A1");
    user->paste(typedBlock(rows), std::nullopt, [&](double) { ++reports; });
    EXPECT_GT(reports, 10);
    EXPECT_EQ(at(u"A1000000"), u"name 1000000");
    EXPECT_EQ(sheet().cells().size(), 1'000'000u);
}

} // namespace
} // namespace quillet::sheet::test
