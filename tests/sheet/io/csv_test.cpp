#include "io_fixture.h"

#include "sheet/io/csv.h"

namespace quillet::sheet::io::test {
namespace {

using quillet::test::u16;
using quillet::test::u8;

class CsvTest : public FileTest {
protected:
    // Formula text of each non-empty cell of the active sheet, "A1=..." in order.
    std::vector<std::string> cellsOf(const ComPtr<Workbook>& book) {
        // Addresses come out with dollar signs, so a text 007 in the first cell gives "$A$1='007".
        std::vector<std::string> out;
        auto sheet = book->activeSlot().worksheet;
        for (const auto& [p, content] : sheet->cells())
            out.push_back(u8(sheet->rangeOf({Area::cell(p)})->Address(false)) + "=" +
                          u8(sheet->rangeOf({Area::cell(p)})->Formula()));
        return out;
    }
};

struct CsvCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> cells; // "$A$1=formula text"
};

class CsvReadsAndWritesBack : public CsvTest, public testing::WithParamInterface<CsvCase> {};

TEST_P(CsvReadsAndWritesBack, SameBytesAfterOpenAndSave) {
    const CsvCase& c = GetParam();
    const auto path = dir / "data.csv";
    writeFile(path, c.bytes);
    auto opened = open(path);
    EXPECT_EQ(cellsOf(opened), c.cells);
    // Opening alone must not count as a change.
    EXPECT_FALSE(isModified(*opened));
    const auto copy = dir / "copy.csv";
    // Saved under another name, so that the comparison reads bytes newly written and not the
    // source file left alone.
    saveWorkbook(*opened, copy);
    EXPECT_EQ(readFile(copy), c.bytes);
}

// A field becomes a number only if the number would be written with the same characters: 1.5 and
// 1E+20 do, but 1.50 would come back as 1.5, so it is held as a text. TRUE, #N/A and =1+1 are
// texts as well. Empty fields give no cell, even quoted ones, yet their quotes are still in the
// saved bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvReadsAndWritesBack,
    testing::Values(
        CsvCase{"NumbersOnlyWhenTheyWriteBackTheSame",
                "007,1.50,+1,=1+1,1.5,-2,1E+20,TRUE, 1,#N/A,'x\n",
                {"$A$1='007", "$B$1='1.50", "$C$1='+1", "$D$1='=1+1", "$E$1=1.5", "$F$1=-2",
                 "$G$1=1E+20", "$H$1='TRUE", "$I$1=' 1", "$J$1='#N/A", "$K$1=''x"}},
        CsvCase{"Quoting",
                "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\nlf\"\n",
                {"$A$1=plain", "$B$1=a,b", "$C$1=say \"hi\"", "$D$1=two\nlines", "$E$1=cr\r\nlf"}},
        CsvCase{"ByteOrderMarkAndCrlf",
                "\xEF\xBB\xBFname,qty\r\n\xC3\xA9t\xC3\xA9,3\r\n",
                {"$A$1=name", "$B$1=qty", "$A$2=\xC3\xA9t\xC3\xA9", "$B$2=3"}},
        CsvCase{"RaggedLinesEmptyLinesAndNoFinalBreak",
                "a,,c\n\n,x,\nlast",
                {"$A$1=a", "$C$1=c", "$B$3=x", "$A$4=last"}},
        CsvCase{"NeedlessQuotesStay", "\"abc\",\"\",1\n", {"$A$1=abc", "$C$1=1"}},
        CsvCase{"CarriageReturnsOnly", "a,b\rc\r", {"$A$1=a", "$B$1=b", "$A$2=c"}},
        CsvCase{"MixedLineBreaks", "a\r\nb\nc\rd", {"$A$1=a", "$A$2=b", "$A$3=c", "$A$4=d"}},
        CsvCase{"QuoteInsideABareField", "say \"hi\",x\n", {"$A$1=say \"hi\"", "$B$1=x"}},
        CsvCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<CsvCase>& info) { return info.param.name; });

TEST_F(CsvTest, SaveWritesShownTextQuotedWhereNeeded) {
    auto sheet = user->activeWorksheet();
    sheet->Range(u"A1")->setFormula(u"x,y");
    sheet->Range(u"B1")->setFormula(u"1.50"); // typed: a number
    sheet->Range(u"C1")->setFormula(u"'007");
    sheet->Range(u"A2")->setFormula(u"say \"no\"");
    sheet->Range(u"C2")->setFormula(u"true");
    sheet->Range(u"D1")->setFormula(u"=B1*2"); // its value, not its text
    const auto path = dir / "new.csv";
    // The apostrophe of C1 is a typing mark and is not written. D1 gives 1.5 * 2 = 3. The second
    // line has nothing in B2 and D2 but still gets four fields, because D1 widens the used range.
    saveWorkbook(*book, path);
    // A table of its own: every line as wide as the used range, RFC line breaks.
    EXPECT_EQ(readFile(path), "\"x,y\",1.5,007,3\r\n\"say \"\"no\"\"\",,TRUE,\r\n");
    EXPECT_EQ(book->name(), u"new.csv");
    EXPECT_FALSE(isModified(*book));
}

TEST_F(CsvTest, ChangedCellsChangeOnlyTheirFields) {
    const auto path = dir / "names.csv";
    writeFile(path, "\xEF\xBB\xBFid,name\r\n1,\"ann\"\r\n2,bob\r\n");
    auto opened = open(path);
    auto sheet = opened->activeSlot().worksheet;
    // The sheet takes its name from the file name without the extension.
    EXPECT_EQ(sheet->name(), u"names");
    // The new text holds a comma, so it must be quoted. Bob, in a field that was bare, stays bare,
    // and the byte order mark and the line breaks are kept.
    sheet->Range(u"B2")->setFormula(u"Ann, Jr.");
    sheet->Range(u"B3")->setFormula(u"Bob");
    EXPECT_TRUE(isModified(*opened));
    // Without a path the workbook goes back to the file it was opened from.
    saveWorkbook(*opened);
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBFid,name\r\n1,\"Ann, Jr.\"\r\n2,Bob\r\n");
    EXPECT_FALSE(isModified(*opened));
}

// A CSV holds one sheet: the others are in no file, so the workbook still
// has changes to lose.
TEST_F(CsvTest, ASaveOfOneOfSeveralSheetsLeavesTheWorkbookModified) {
    user->activeWorksheet()->Range(u"A1")->setFormula(u"first");
    user->addWorksheet()->Range(u"A1")->setFormula(u"second");
    const auto path = dir / "two.csv";
    saveWorkbook(*book, path);
    EXPECT_EQ(readFile(path), "second\r\n");
    EXPECT_EQ(book->filePath(), path.string());
    EXPECT_TRUE(isModified(*book));
}

struct BadCsv {
    const char* name;
    std::string bytes;
    std::string why;
};

class CsvRefuses : public CsvTest, public testing::WithParamInterface<BadCsv> {};

TEST_P(CsvRefuses, WithAMessageNamingFileAndLine) {
    const auto path = dir / "bad.csv";
    writeFile(path, GetParam().bytes);
    // Counted before the attempt, to show that a refused file leaves no half-opened workbook
    // behind.
    const std::size_t before = app->workbooks().size();
    EXPECT_EQ(fileError([&] { open(path); }),
              "Cannot open \"" + path.string() +
                  "\": it is not CSV text as this program reads it (" + GetParam().why + ").");
    EXPECT_EQ(app->workbooks().size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvRefuses,
    testing::Values(BadCsv{"UnclosedQuote", "a,b\nc,\"open\n\nstill",
                           "line 2: a quoted field is not closed"},
                    BadCsv{"TextAfterQuote", "\"a\"b,c\n",
                           "line 1: a closing quote must be followed by a comma or a line break"},
                    BadCsv{"NotUtf8", "ok\n\xFF\xFE\x00x\n", "line 2: the text is not UTF-8"}),
    [](const testing::TestParamInfo<BadCsv>& info) { return info.param.name; });

// A line with more fields than a sheet has columns is refused at the first
// field too many, and nothing is opened.
TEST_F(CsvTest, TooManyFieldsOnALineAreRefusedNamingTheLine) {
    const auto path = dir / "wide.csv";
    std::string bytes = "a,b\n";
    for (int f = 0; f < 16384; ++f)
        bytes += "x,";
    writeFile(path, bytes + "x\nlast\n");
    const std::size_t before = app->workbooks().size();
    EXPECT_EQ(fileError([&] { open(path); }),
              "Cannot open \"" + path.string() +
                  "\": line 2 has more fields than a sheet has columns.");
    EXPECT_EQ(app->workbooks().size(), before);

    // As many as a sheet has columns is fine.
    writeFile(path, bytes.substr(0, bytes.size() - 1) + "\n");
    EXPECT_EQ(open(path)->activeSlot().worksheet->usedArea().right, 16384);
}

// The reader stops at the bound, before it splits the rest or hands on the
// record that passed it.
TEST(CsvText, BoundsStopTheSplitting) {
    struct Case {
        const char* label;
        CsvBounds bounds;
        std::string bytes;
        CsvTooLarge::Bound bound;
        std::size_t line;
        std::size_t records; // handed on before the refusal
    };
    const Case cases[] = {
        {"fields",
         {3, 10},
         "a,b\nc,d,e\nf,g,h,i\n\"never\nclosed",
         CsvTooLarge::Bound::Fields,
         3,
         2},
        {"a trailing comma is a field", {2, 10}, "a,b,", CsvTooLarge::Bound::Fields, 1, 0},
        {"records", {10, 2}, "a\r\nb\r\nc\r\n\"never", CsvTooLarge::Bound::Records, 3, 2},
    };
    for (const Case& c : cases) {
        std::size_t handed = 0;
        try {
            readCsv(c.bytes, c.bounds, [&](std::vector<std::u16string>&) { ++handed; });
            ADD_FAILURE() << c.label << ": not refused";
        } catch (const CsvTooLarge& e) {
            EXPECT_EQ(e.bound(), c.bound) << c.label;
            EXPECT_EQ(e.line(), c.line) << c.label;
        }
        EXPECT_EQ(handed, c.records) << c.label;
    }
}

TEST(CsvText, FieldsAndLayout) {
    const CsvTable t = parseCsv("a,\"b\"\r\n\"c\"\"\",\n");
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0], (std::vector<std::u16string>{u"a", u"b"}));
    // The doubled quote inside the field stands for one, and the comma at the end of the line
    // opens another, empty field. That is why both records count two fields.
    EXPECT_EQ(t.records[1], (std::vector<std::u16string>{u"c\"", u""}));
    EXPECT_EQ(t.layout.lineBreak, "\r\n");
    EXPECT_TRUE(t.layout.finalLineBreak);
    EXPECT_EQ(t.layout.fieldCounts, (std::vector<std::size_t>{2, 2}));
    // The records no longer tell that b was quoted, so the layout has to remember it for the same
    // bytes to come out.
    EXPECT_EQ(writeCsv(t.records, t.layout), "a,\"b\"\r\n\"c\"\"\",\n");
}

// Changed fields are written anew; the rest of the record keeps its bytes
// and its line break, and records the file did not have take its first
// line break.
TEST(CsvText, ChangedRecordsKeepWhatDidNotChange) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::vector<std::u16string>> records;
        std::string expected;
    };
    const Case cases[] = {
        {"cr only", "a,b\rc,d\r", {{u"a", u"B"}, {u"c", u"d"}, {u"new"}}, "a,B\rc,d\rnew\r"},
        {"mixed", "a\r\nb\nc\r", {{u"A"}, {u"B"}, {u"c"}, {u"d"}}, "A\r\nB\nc\rd\r\n"},
        {"quote inside a bare field", "say \"hi\",x\n", {{u"say \"hi\"", u"X"}}, "say \"hi\",X\n"},
        {"needless quotes on a changed field", "\"a\",\"b\"\n", {{u"a", u"c"}}, "\"a\",\"c\"\n"},
        {"no final break, a record added", "a\nb", {{u"a"}, {u"b"}, {u"c"}}, "a\nb\nc"},
        {"a changed field that needs quotes", "a,b\r", {{u"a", u"b,c"}}, "a,\"b,c\"\r"},
    };
    for (const Case& c : cases) {
        const CsvTable t = parseCsv(c.bytes);
        EXPECT_EQ(writeCsv(c.records, t.layout), c.expected) << c.label;
    }
}

} // namespace
} // namespace quillet::sheet::io::test
