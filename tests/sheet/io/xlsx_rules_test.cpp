// What a reader of our output relies on: a rewritten sheet part keeps what
// it did not change, tables and array formulas stay whole, the declared
// size never shrinks, other encodings and odd references are read right.

#include "io_fixture.h"

#include "sheet/io/xlsx.h"
#include "sheet/io/zip_package.h"
#include "tests/support/utf.h"
#include "tests/support/xlsx_package.h"

namespace quillet::sheet::io::test {
namespace {

using quillet::test::u16;
using quillet::test::u8;

constexpr const char* kMainNs = quillet::test::kSpreadsheetNs;

std::string package(const std::string& sheet) {
    return quillet::test::oneSheetPackage(sheet);
}

// The arguments go into the XML as they are, so callers escape their own text. `before` lands
// between the root tag and sheetData, where a dimension element belongs.
std::string sheetXml(const std::string& inside, const std::string& before = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"") +
           kMainNs + "\">" + before + "<sheetData>" + inside + "</sheetData></worksheet>";
}

class RulesTest : public FileTest {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = dir / name;
        writeFile(path, bytes);
        return path;
    }

    // One part of a saved package, as stored.
    std::string partOf(const std::filesystem::path& file, const std::string& part) {
        const std::string bytes = readFile(file); // outlives the reader
        return ZipReader(bytes).read(part);
    }

    // Saves to a new file and reads the sheet part back.
    std::string saveAndRead(Workbook& book, const std::string& name) {
        const auto saved = dir / name;
        saveWorkbook(book, saved);
        const std::string bytes = readFile(saved);
        return ZipReader(bytes).read("xl/worksheets/sheet1.xml");
    }
};

// The expected part is built from the same head and tail strings as the input, so a difference
// outside the text of A1 and the value of B1 fails the test. The head holds what parsing and
// writing out again would tidy away: a CRLF after the declaration, single quotes, spaces around an
// equals sign, a comment and a processing instruction.
TEST_F(RulesTest, ARewrittenPartKeepsEveryByteItDidNotChange) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"" +
        std::string(kMainNs) +
        "\" xmlns:foo='urn:foo' foo:mark = 'single &amp; quoted'>\n"
        "  <dimension ref=\"A1:C3\"/>\n  <!-- a comment -->\n  <?app keep this?>\n"
        "  <sheetData>\n    <row r=\"1\" spans=\"1:3\" foo:h=\"x\">";
    const std::string a1 = "<c r=\"A1\" t=\"inlineStr\"><is><t>hello</t></is></c>";
    // The style, the foreign attribute and the extLst after the value all have to stay; the text
    // inside <v> is what changes from 1 to 2.
    const std::string b1 =
        "<c r=\"B1\" s=\"2\" foo:z=\"1\"><v>1</v><extLst><ext uri=\"{k}\"/></extLst></c>";
    // The tail starts inside row 1, so an untouched cell follows two changed ones in the same row.
    // The &#9; has to stay a character reference: written out as a plain tab it would be read back
    // as a space, as attribute values are normalised.
    const std::string tail =
        "<c r=\"C1\"><v>3</v></c></row>\n  </sheetData>\n  <foo:unknown a=\"&#9;b\"/>\n"
        "</worksheet>\n";
    auto book = open(write("keep.xlsx", package(head + a1 + b1 + tail)));
    auto sheet = book->sheets().front().worksheet;
    sheet->Range(u"A1")->setFormula(u"HELLO");
    sheet->Range(u"B1")->setFormula(u"2");
    EXPECT_EQ(
        saveAndRead(*book, "kept.xlsx"),
        head + "<c r=\"A1\" t=\"inlineStr\"><is><t>HELLO</t></is></c>" +
            "<c r=\"B1\" s=\"2\" foo:z=\"1\"><v>2</v><extLst><ext uri=\"{k}\"/></extLst></c>" +
            tail);
}

// A part of several megabytes is edited as it is inflated, holding only
// what is still to be copied: the result is the one the whole part gives,
// kept cell children and untouched rows included, wherever the pieces fall.
TEST_F(RulesTest, ALargePartEditedPieceByPieceComesOutAsTheWholeOne) {
    std::string inside;
    // Each row's text, numbers and ext uri carry the row number, so a piece that is lost, doubled
    // or copied to the wrong place shows up in the comparison.
    for (int r = 1; r <= 20000; ++r) {
        const std::string n = std::to_string(r);
        inside += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>row " + n +
                  " text</t></is></c><c r=\"B" + n + "\" s=\"1\"><v>" + n +
                  "</v><extLst><ext uri=\"{k" + n + "}\"/></extLst></c></row>";
    }
    const std::string xml = sheetXml(inside);
    // 2 << 20 is 2,097,152 bytes. The check guards the test itself: with a small part the edit
    // might not have to work in pieces at all.
    ASSERT_GT(xml.size(), std::size_t(2) << 20);
    auto book = open(write("large.xlsx", package(xml)));
    auto sheet = book->sheets().front().worksheet;
    // r runs 1, 38, 75 and so on up to 19981, so r + 1 stays within the 20000 rows. A and B are
    // changed in neighbouring rows, which leaves rows with one changed cell beside one that is
    // copied, and long stretches with no change between them.
    for (int r = 1; r <= 20000; r += 37) {
        sheet->Range(u"A" + u16(std::to_string(r)))->setFormula(u"CHANGED");
        sheet->Range(u"B" + u16(std::to_string(r + 1)))->setFormula(u"-1");
    }
    // The file has no C20000, so this cell has to be added at the end of the last row, after the
    // copied B20000.
    sheet->Range(u"C20000")->setFormula(u"last");
    // The reference result comes from editing the whole part as one string. It is taken before the
    // save, while the sheet's changes still count against `xml`.
    const std::string whole = editSheetPart(xml, "xl/worksheets/sheet1.xml", *sheet, false).text;
    EXPECT_EQ(saveAndRead(*book, "large-saved.xlsx"), whole);
    // B39 was written in the round with r = 38. Its value is new, but its style and its extLst
    // come from the file.
    EXPECT_NE(whole.find("<c r=\"B39\" s=\"1\"><v>-1</v><extLst><ext uri=\"{k39}\"/>"),
              std::string::npos);
    // 19999 falls between the last changed rows, 19981 and 19982, and the cell added in row 20000,
    // so this row is copied untouched.
    EXPECT_NE(whole.find("<row r=\"19999\"><c r=\"A19999\" t=\"inlineStr\"><is><t>row 19999 "
                         "text</t></is></c>"),
              std::string::npos);
}

// The five writes cover the places a new cell can go: A1 needs a row before the first one, A2 and
// C2 go on either side of B2, E5 fills a row written as an empty element, and A9 needs a row after
// the last one.
TEST_F(RulesTest, CellsAndRowsTheFileLacksGoInOrder) {
    const std::string xml = sheetXml("<row r=\"2\" spans=\"2:2\"><c r=\"B2\"><v>1</v></c></row>"
                                     "<row r=\"5\"/>");
    auto book = open(write("gain.xlsx", package(xml)));
    auto sheet = book->sheets().front().worksheet;
    for (const char16_t* cell : {u"A1", u"A2", u"C2", u"E5", u"A9"})
        sheet->Range(cell)->setFormula(u"x");
    const std::string part = saveAndRead(*book, "gained.xlsx");
    const std::string x = "<is><t>x</t></is></c>";
    // Row 2 comes out without its spans attribute: "2:2" would be wrong once A2 and C2 are in the
    // row. Row 5 has to turn from an empty element into one with a start and an end tag.
    EXPECT_NE(part.find("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">" + x +
                        "</row>"
                        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\">" +
                        x + "<c r=\"B2\"><v>1</v></c><c r=\"C2\" t=\"inlineStr\">" + x +
                        "</row><row r=\"5\"><c r=\"E5\" t=\"inlineStr\">" + x +
                        "</row><row r=\"9\"><c r=\"A9\" t=\"inlineStr\">" + x +
                        "</row></sheetData>"),
              std::string::npos)
        << part;
}

// The first case empties A1, so the cells in use reduce to B1, yet A1:D10 has to stay. The second
// writes F20, past both edges, so the end moves from column D to F and from row 10 to 20.
TEST_F(RulesTest, TheDeclaredDimensionIsNeverShrunkAndGrowsWithAWriteOutside) {
    struct Case {
        const char16_t* cell;
        const char16_t* text;
        const char* dimension;
    };
    for (const Case& c : {Case{u"A1", u"", "A1:D10"}, Case{u"F20", u"far", "A1:F20"}}) {
        auto book = open(write("dim.xlsx", package(sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                                            "<c r=\"B1\"><v>2</v></c></row>",
                                                            "<dimension ref=\"A1:D10\"/>"))));
        auto sheet = book->sheets().front().worksheet;
        sheet->Range(c.cell)->setFormula(c.text);
        const std::string part = saveAndRead(*book, "dim-saved.xlsx");
        EXPECT_NE(part.find(std::string("<dimension ref=\"") + c.dimension + "\"/>"),
                  std::string::npos)
            << u8(c.cell) << ": " << part;
        // The next round writes and opens the same file name, so this round's workbook is closed
        // first.
        app->closeWorkbook(book);
    }
}

// A part in another encoding reads right, converts and saves as UTF-8
// saying so; openpyxl reads the result.
TEST_F(RulesTest, SheetPartsInOtherEncodings) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Puts the byte order mark first, then splits each code unit in two: é (U+00E9) becomes 00 E9
    // when big is set and E9 00 when it is not.
    auto utf16 = [](const std::u16string& text, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            const char hi = char(c >> 8), lo = char(c & 0xFF);
            // The braces build a two-character string, which keeps zero bytes. Every ASCII
            // character has one here, and a C string would end at it.
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // Gives the sheet as UTF-8 text whatever encoding it names; the cases below turn the bytes
    // into the encoding that was named.
    auto declared = [](const char* encoding) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
               "\"?><worksheet xmlns=\"" + kMainNs +
               "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>café</t></is></c>"
               "<c r=\"B1\" t=\"inlineStr\"><is><t>naïve</t></is></c></row></sheetData>"
               "</worksheet>";
    };
    std::string latin1;
    // ISO-8859-1 bytes equal the code points below U+0100, so narrowing each code unit is the
    // whole conversion: é is U+00E9 and becomes E9. New sample text must stay below that limit.
    for (char16_t c : u16(declared("ISO-8859-1")))
        latin1 += char(c);
    // Both UTF-16 cases declare plain "UTF-16", which names no byte order, so the reader has to
    // take it from the byte order mark.
    const std::vector<Case> cases = {
        {"UTF-8", declared("UTF-8")},
        {"ISO-8859-1", latin1},
        {"UTF-16LE", utf16(u16(declared("UTF-16")), false)},
        {"UTF-16BE", utf16(u16(declared("UTF-16")), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto book = open(write("enc.xlsx", package(c.bytes)));
        auto sheet = book->sheets().front().worksheet;
        EXPECT_EQ(sheet->Range(u"A1")->Formula(), u"café");
        EXPECT_EQ(sheet->Range(u"B1")->Formula(), u"naïve");
        // Only A1 is written. B1 keeps its old text, so its ï has to be converted with the rest of
        // the part that is copied.
        sheet->Range(u"A1")->setFormula(u"CAFÉ");
        const auto saved = dir / "enc-saved.xlsx";
        saveWorkbook(*book, saved);
        EXPECT_EQ(python(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws["A1"].value, ws["B1"].value)
)",
                         {saved.string()}),
                  "CAFÉ naïve\n");
        const std::string part = partOf(saved, "xl/worksheets/sheet1.xml");
        // The declaration has to change together with the bytes, or a reader would decode UTF-8 as
        // the old encoding. Looking at the very start also shows that no byte order mark was left
        // in front.
        EXPECT_TRUE(part.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << part;
        app->closeWorkbook(book);
    }
}

// A table's own part repeats the header texts and the totals label that its cells show, and Excel
// treats a mismatch as damage. Changing those cells therefore has to change the table part too.
TEST_F(RulesTest, ATablesColumnNamesAndTotalsLabelFollowItsCells) {
    const auto path = dir / "table.xlsx";
    python(R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet()
ws.add_table("A1:B4", {"data": [["ann", "oslo"], ["bob", "rome"]], "total_row": True,
    "columns": [{"header": "name", "total_string": "total"},
                {"header": "city", "total_function": "count"}]})
wb.close()
)",
           {path.string()});
    auto book = open(path);
    auto sheet = book->sheets().front().worksheet;
    // In the table A1:B4, A1 and B1 are headers, A2 is data and A4 is the totals label. B4 holds
    // the count function and is left alone.
    for (const char16_t* cell : {u"A1", u"B1", u"A2", u"A4"})
        sheet->Range(cell)->setFormula(u16([](std::string s) {
            // The cast matters because std::toupper is undefined for negative values, which a
            // plain char may hold for bytes above 127.
            for (char& ch : s)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            return s;
        }(u8(sheet->Range(cell)->Formula()))));
    const auto saved = dir / "table-saved.xlsx";
    saveWorkbook(*book, saved);
    // The first printed line comes from the table part, the second from the cells, so both sides
    // are compared. The city column must keep its count function and gain no label.
    EXPECT_EQ(python(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
t = ws.tables["Table1"]
print([(c.name, c.totalsRowLabel, c.totalsRowFunction) for c in t.tableColumns])
print(ws["A1"].value, ws["B1"].value, ws["A2"].value, ws["A4"].value)
)",
                     {saved.string()}),
              "[('NAME', 'TOTAL', None), ('CITY', None, 'count')]\nNAME CITY ANN TOTAL\n");
}

TEST_F(RulesTest, ArrayFormulaCellsAreFormulasThatOnlyChangeWhole) {
    // The array covers A1:A3, but the file has the formula in A1 only, a bare value in A2 and no
    // A3 at all. The range in ref is what makes the other two part of the array.
    auto book = open(
        write("array.xlsx",
              package(sheetXml("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">B1:B3*2</f>"
                               "<v>2</v></c><c r=\"B1\"><v>1</v></c></row>"
                               "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"B2\"><v>2</v></c></row>"
                               "<row r=\"3\"><c r=\"B3\"><v>3</v></c></row>"))));
    auto sheet = book->sheets().front().worksheet;
    // Each cell shows the same text: unlike a shared formula, an array formula is not moved from
    // cell to cell.
    for (const char16_t* cell : {u"A1", u"A2", u"A3"}) {
        EXPECT_TRUE(sheet->Range(cell)->HasFormula()) << u8(cell);
        EXPECT_EQ(sheet->Range(cell)->Formula(), u"=B1:B3*2") << u8(cell);
    }
    EXPECT_EQ(sheet->Range(u"A2")->Text(), u"4");
    EXPECT_EQ(sheet->Range(u"A3")->Text(), u"#NAME?"); // the file cached nothing
    // A run visits constants only: the array's cells are not among them.
    EXPECT_EQ(sheet->Range(u"A1:B3")->SpecialCells(host::xlCellTypeConstants)->Address(false),
              u"$B$1:$B$3");
    // A2:B2 holds one array cell and one ordinary cell, and the array cell is enough to have the
    // write refused. B1, outside the array, is written freely below.
    for (const char16_t* part : {u"A1", u"A2", u"A2:B2"}) {
        try {
            sheet->Range(part)->setFormula(u"x");
            ADD_FAILURE() << u8(part) << " was written";
        } catch (const host::Error& e) {
            EXPECT_EQ(e.description(), host::text::kPartOfArray);
        }
    }
    sheet->Range(u"B1")->setFormula(u"10");
    const std::string part = saveAndRead(*book, "array-saved.xlsx");
    // The saved value stays 2 although B1 is now 10 and the formula would give 20: saving writes
    // the cached value and does not calculate.
    EXPECT_NE(part.find("<c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">B1:B3*2</f><v>2</v></c>"),
              std::string::npos);
    EXPECT_NE(part.find("<c r=\"A2\"><v>4</v></c>"), std::string::npos);
    // Written whole, it is one array no more.
    sheet->Range(u"A1:A3")->setFormula(u"gone");
    EXPECT_FALSE(sheet->Range(u"A2")->HasFormula());
}

// The cells an array leaves out, the cells a shared formula gives only its
// group number, and the cached values of both, as they meet in one sheet.
TEST_F(RulesTest, ArrayAndSharedFormulaCellsAreReadEachTheirOwnWay) {
    auto book = open(write(
        "array-shared.xlsx",
        package(sheetXml("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">B1:B3*2</f>"
                         "<v>2</v></c><c r=\"B1\"><f t=\"shared\" si=\"0\" ref=\"B1:B2\">C1+1</f>"
                         "<v>7</v></c></row>"
                         "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"9\"/></c>"
                         "<c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>8</v></c>"
                         "<c r=\"C2\"><f t=\"shared\" si=\"9\"/><v>5</v></c></row>"
                         // An absolute reference stays where it points; an
                         // array's last row, stored with its values as
                         // spreadsheet programs store it, is the array's too.
                         "<row r=\"4\"><c r=\"D4\"><f t=\"shared\" si=\"1\" ref=\"D4:D6\">"
                         "A4&amp;\"x\"&amp;$C$1&amp;C$1</f></c>"
                         "<c r=\"E4\"><f t=\"array\" ref=\"E4:E5\">B1:B2+1</f><v>3</v></c></row>"
                         "<row r=\"5\"><c r=\"D5\"><f t=\"shared\" si=\"1\"/></c>"
                         "<c r=\"E5\"><v>4</v></c></row>"
                         "<row r=\"6\"><c r=\"D6\"><f t=\"shared\" si=\"1\"/><v>1</v></c>"
                         "<c r=\"E6\"><v>5</v></c></row>"))));
    auto sheet = book->sheets().front().worksheet;
    struct Case {
        const char16_t* cell;
        const char16_t* formula;
        std::optional<formula::CellContent> cached;
    };
    const std::vector<Case> cases = {
        {u"A1", u"=B1:B3*2", formula::CellContent::number(2)},
        {u"A2", u"", std::nullopt}, // the file gave it to a group it never wrote
        {u"A3", u"=B1:B3*2", std::nullopt},
        {u"B1", u"=C1+1", formula::CellContent::number(7)},
        {u"B2", u"=C2+1", formula::CellContent::number(8)},
        {u"C2", u"5", std::nullopt}, // no such group: its value stays, a constant
        {u"D6", u"=A6&\"x\"&$C$1&C$1", formula::CellContent::number(1)},
        {u"E4", u"=B1:B2+1", formula::CellContent::number(3)},
        {u"E5", u"=B1:B2+1", formula::CellContent::number(4)},
        {u"E6", u"5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.cell));
        EXPECT_EQ(sheet->Range(c.cell)->Formula(), c.formula);
        const auto p = sheet->Range(c.cell);
        const formula::CellContent* cached = sheet->cachedValue({p->Row(), p->Column()});
        EXPECT_EQ(cached ? std::optional(*cached) : std::nullopt, c.cached);
    }
}

TEST_F(RulesTest, OddReferencesAreReadAsOneCellOnePlaceOrRefused) {
    struct Case {
        const char* what;
        std::string rows;
        const char* refusal; // empty: read
    };
    // XFD is column 16384, the last one, so XFE is one too many. In the last case b1 and $C$1 are
    // read as B1 and C1, and the cell with no reference takes the next column, D1.
    const std::vector<Case> cases = {
        {"a cell outside its row", "<row r=\"1\"><c r=\"A7\"><v>1</v></c></row>",
         "the cell A7 is written in row 1"},
        {"a repeated row",
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>1</v></c></row>",
         "row 2 comes twice or out of order"},
        {"rows out of order", "<row r=\"3\"/><row r=\"2\"/>", "row 2 comes twice or out of order"},
        {"a repeated cell", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"a1\"><v>2</v></c></row>",
         "the cell A1 comes twice or out of order"},
        // One spelling per cell, as in a formula: A01 is not A1.
        {"a row with a leading zero", "<row r=\"1\"><c r=\"A01\"><v>1</v></c></row>",
         "the cell reference \"A01\" is malformed"},
        {"a column past XFD", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
         "the cell reference \"XFE1\" is malformed"},
        {"lower case and dollars",
         "<row r=\"1\"><c r=\"b1\"><v>1</v></c><c r=\"$C$1\"><v>2</v></c><c><v>3</v></c></row>",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = write("odd.xlsx", package(sheetXml(c.rows)));
        if (*c.refusal) {
            const std::string message = fileError([&] { open(path); });
            // The reason is searched for inside the message, since the file's path stands there
            // too; the second check makes sure of the file name.
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            EXPECT_NE(message.find("odd.xlsx"), std::string::npos) << message;
            continue;
        }
        auto book = open(path);
        auto sheet = book->sheets().front().worksheet;
        EXPECT_EQ(sheet->Range(u"B1")->Formula(), u"1");
        EXPECT_EQ(sheet->Range(u"C1")->Formula(), u"2");
        EXPECT_EQ(sheet->Range(u"D1")->Formula(), u"3");
        sheet->Range(u"B1:D1")->setFormula(u"9");
        const std::string part = saveAndRead(*book, "odd-saved.xlsx");
        // The rewritten cells carry plain references: b1 and $C$1 lose their odd spelling, and the
        // cell that had none now says D1.
        EXPECT_NE(part.find("<row r=\"1\"><c r=\"B1\"><v>9</v></c><c r=\"C1\"><v>9</v></c>"
                            "<c r=\"D1\"><v>9</v></c></row>"),
                  std::string::npos)
            << part;
        app->closeWorkbook(book);
    }
}

// A rewritten cell says what it now holds: spaces XML would fold are kept,
// and the metadata that described its old value goes with that value.
TEST_F(RulesTest, ARewrittenCellKeepsItsSpacesAndDropsItsOldValuesMetadata) {
    struct Case {
        const char* cell;
        const char16_t* text;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"<c r=\"A1\"><v>1</v></c>", u" lead",
         "<c r=\"A1\" t=\"inlineStr\"><is>"
         "<t xml:space=\"preserve\"> lead</t></is></c>"},
        {"<c r=\"A1\"><v>1</v></c>", u"trail ",
         "<c r=\"A1\" t=\"inlineStr\"><is>"
         "<t xml:space=\"preserve\">trail </t></is></c>"},
        {"<c r=\"A1\"><v>1</v></c>", u"dou  bled",
         "<c r=\"A1\" t=\"inlineStr\"><is>"
         "<t xml:space=\"preserve\">dou  bled</t></is></c>"},
        {"<c r=\"A1\"><v>1</v></c>", u"one space",
         "<c r=\"A1\" t=\"inlineStr\"><is>"
         "<t>one space</t></is></c>"},
        {"<c r=\"A1\" s=\"3\" t=\"str\" vm=\"1\" cm=\"1\"><f>X()</f><v>old</v></c>", u"new",
         "<c r=\"A1\" s=\"3\" t=\"inlineStr\"><is><t>new</t></is></c>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell + std::string(" <- ") + u8(c.text));
        auto book = open(write(
            "cell.xlsx", package(sheetXml(std::string("<row r=\"1\">") + c.cell + "</row>"))));
        book->sheets().front().worksheet->Range(u"A1")->setFormula(c.text);
        const auto saved = dir / "cell-saved.xlsx";
        saveWorkbook(*book, saved);
        const std::string part = partOf(saved, "xl/worksheets/sheet1.xml");
        EXPECT_NE(part.find(std::string("<row r=\"1\">") + c.written + "</row>"), std::string::npos)
            << part;
        app->closeWorkbook(book);
        EXPECT_EQ(open(saved)->sheets().front().worksheet->Range(u"A1")->Formula(), c.text);
    }
}

// A change of layout rewrites the rows' hidden flags; a row the file hid
// already is still one row.
TEST_F(RulesTest, ARowTheFileHidesIsWrittenOnceWhenTheLayoutChanges) {
    auto book = open(write(
        "hidden.xlsx", package(sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                        "<row r=\"2\" hidden=\"1\"><c r=\"A2\"><v>2</v></c></row>"
                                        "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"))));
    auto sheet = book->sheets().front().worksheet;
    ASSERT_EQ(sheet->hiddenRows(), std::set<int>{2});
    sheet->setColumnsHidden(2, 2, true);
    sheet->setRowsHidden(3, 3, true);
    const std::string part = saveAndRead(*book, "hidden-saved.xlsx");
    EXPECT_NE(part.find("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                        "<row r=\"2\" hidden=\"1\"><c r=\"A2\"><v>2</v></c></row>"
                        "<row r=\"3\" hidden=\"1\"></row>"
                        "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row></sheetData>"),
              std::string::npos)
        << part;
    auto again = open(dir / "hidden-saved.xlsx");
    EXPECT_EQ(again->sheets().front().worksheet->hiddenRows(), (std::set<int>{2, 3}));
    EXPECT_EQ(again->sheets().front().worksheet->hiddenColumns(), std::set<int>{2});
}

// Phonetic readings are a reading aid beside the text, never the text; a
// cell the run leaves as it was keeps them.
TEST_F(RulesTest, PhoneticReadingsAreNotTheTextAndStayWithAnUnchangedCell) {
    const std::string strings =
        std::string("<sst xmlns=\"") + kMainNs +
        "\" count=\"2\" uniqueCount=\"2\">"
        "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh>"
        "<phoneticPr fontId=\"1\"/></si>"
        "<si><r><t>大</t></r><r><rPr><b/></rPr><t>阪 city</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>オオ</t></rPh><rPh sb=\"1\" eb=\"2\"><t>サカ</t></rPh></si>"
        "</sst>";
    const auto path = write(
        "phonetic.xlsx",
        quillet::test::oneSheetPackage(sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                "<c r=\"B1\" t=\"s\"><v>1</v></c></row>"),
                                       "S", strings));
    auto book = open(path);
    auto sheet = book->sheets().front().worksheet;
    EXPECT_EQ(sheet->Range(u"A1")->Formula(), u"東京");
    EXPECT_EQ(sheet->Range(u"B1")->Formula(), u"大阪 city");
    // A run writes every cell back; only B1 changes.
    sheet->Range(u"A1")->setFormula(sheet->Range(u"A1")->Formula());
    sheet->Range(u"B1")->setFormula(u"大阪 CITY");
    const std::string part = saveAndRead(*book, "phonetic-saved.xlsx");
    EXPECT_NE(part.find("<c r=\"A1\" t=\"s\"><v>0</v></c>"), std::string::npos) << part;
    EXPECT_EQ(partOf(dir / "phonetic-saved.xlsx", "xl/sharedStrings.xml"), strings);
}

} // namespace
} // namespace quillet::sheet::io::test
