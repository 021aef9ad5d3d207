#include "io_fixture.h"

#include <map>

#include "sheet/io/ods_formula.h"

namespace quillet::sheet::io::test {
namespace {

using formula::CellContent;
using quillet::test::u16;
using quillet::test::u8;

// ---- formula translation ---------------------------------------------------

struct OdsFormula {
    std::u16string stored; // the table:formula attribute
    std::u16string model;  // as the model holds it
};

class OdsFormulaTranslation : public testing::TestWithParam<OdsFormula> {};

// Both directions use the same pair, so a row must hold the exact spelling the writer produces.
// Other spellings that can be read are tested on their own below.
TEST_P(OdsFormulaTranslation, ReadsAndWritesBack) {
    EXPECT_EQ(formulaFromOds(GetParam().stored), GetParam().model);
    EXPECT_EQ(formulaForOds(GetParam().model), GetParam().stored);
}

// Stored references stand in brackets with a dot before the cell, and a sheet name before the dot.
// ";" separates arguments and array columns, "|" array rows, "!" is the intersection that the
// model writes as a blank, and "~" the union that it writes as a comma. TRUE and FALSE are stored
// as function calls. Inside quoted strings nothing is translated, so "a;b.c" and "[.A1]" stay as
// they are.
INSTANTIATE_TEST_SUITE_P(
    Table, OdsFormulaTranslation,
    testing::Values(
        OdsFormula{u"of:=[.B1]*2", u"=B1*2"},
        OdsFormula{u"of:=SUM([.A1:.B3];[.$C$1])", u"=SUM(A1:B3,$C$1)"},
        OdsFormula{u"of:=[.$A1]+[.A$1]+[.$A$1:.B2]", u"=$A1+A$1+$A$1:B2"},
        OdsFormula{u"of:=[$Sheet2.A1:.B3]", u"=Sheet2!A1:B3"},
        OdsFormula{u"of:=SUM([$'My Sheet'.A1:.B3])", u"=SUM('My Sheet'!A1:B3)"},
        OdsFormula{u"of:=[$'It''s'.A1]+[$Other.B2]", u"='It''s'!A1+Other!B2"},
        OdsFormula{u"of:=CONCATENATE(\"a;b.c\";\"[.A1]\";[.A1])",
                   u"=CONCATENATE(\"a;b.c\",\"[.A1]\",A1)"},
        OdsFormula{u"of:=IF([.A1]=\"x\"\"y\";TRUE();FALSE())", u"=IF(A1=\"x\"\"y\",TRUE,FALSE)"},
        OdsFormula{u"of:=COM.MICROSOFT.CONCAT([.A1];\"!\")", u"=CONCAT(A1,\"!\")"},
        OdsFormula{u"of:=SUM([.A:.B])+SUM([.$1:.$3])", u"=SUM(A:B)+SUM($1:$3)"},
        OdsFormula{u"of:=SUM({1;2|3;4})", u"=SUM({1,2;3,4})"},
        OdsFormula{u"of:=IF(ISERROR([.A1]);#N/A;[.A1]%)", u"=IF(ISERROR(A1),#N/A,A1%)"},
        OdsFormula{u"of:=SUM([.A1:.B3]![.B2:.C4])", u"=SUM(A1:B3 B2:C4)"},
        OdsFormula{u"of:=SUM(([.A1]~[.B1:.B3]~[$Other.C1]))", u"=SUM((A1,B1:B3,Other!C1))"},
        OdsFormula{u"of:=INDEX(([.A1:.B2]~[.D1:.E2]);1;1;2)", u"=INDEX((A1:B2,D1:E2),1,1,2)"}));

TEST(OdsFormulaTranslation, ReadsOtherSpellingsOfTheSameFormula) {
    // Reading only: these spellings would not be written back the same. They differ in the prefix
    // or have none, and after "msoxl:" the text is already in the model's grammar.
    EXPECT_EQ(formulaFromOds(u"oooc:=SUM([.A1];[.B1])"), u"=SUM(A1,B1)");
    EXPECT_EQ(formulaFromOds(u"msoxl:=SUM(A1,'My Sheet'!B1)"), u"=SUM(A1,'My Sheet'!B1)");
    EXPECT_EQ(formulaFromOds(u"=[.A1]+1"), u"=A1+1");
    EXPECT_EQ(formulaFromOds(u"of:=sum([.a1])"), u"=SUM(A1)");
    EXPECT_EQ(formulaFromOds(u"of:=[.#REF!]+1"), u"=#REF!+1");
}

TEST(OdsFormulaTranslation, WhatTheA1GrammarCannotSayIsNotRead) {
    // The result must be empty and not an approximation, so that the caller can tell the formula
    // was not understood.
    for (const std::u16string stored : {
             u"of:=INDIRECT(\"A1\")~[.B1]",           // a union of computed references
             u"of:=SUM([$Sheet1.A1:$Sheet2.B3])",     // across sheets
             u"of:=['file:///tmp/x.ods'#$Sheet1.A1]", // another file
             u"of:=SUM([.A1]",                        // malformed
             u"foo:=A1",                              // an unknown syntax
         })
        EXPECT_EQ(formulaFromOds(stored), std::nullopt) << u8(stored);
}

TEST(OdsFormulaTranslation, AUnionWithoutParenthesesGetsThemInTheA1Grammar) {
    // In the model's grammar the comma also separates arguments. Without the added parentheses,
    // SUM(A1,B1,C1) would have three arguments where the stored formula has two.
    EXPECT_EQ(formulaFromOds(u"of:=SUM([.A1]~[.B1];[.C1])"), u"=SUM((A1,B1),C1)");
    // The blanks around the operator are kept.
    EXPECT_EQ(formulaFromOds(u"of:=[.A1] ~ [.B1]"), u"=(A1 , B1)");
}

TEST(OdsFormulaTranslation, WhatOpenFormulaCannotSayIsWrittenInTheA1Grammar) {
    // Another workbook: its file is unknown here.
    EXPECT_EQ(formulaForOds(u"=[Book2]Sheet1!A1"), u"msoxl:=[Book2]Sheet1!A1");
    // Text behind this prefix is taken over as it is, so the reference to the other workbook
    // survives the way back.
    EXPECT_EQ(formulaFromOds(u"msoxl:=[Book2]Sheet1!A1"), u"=[Book2]Sheet1!A1");
}

// ---- files made and read back by LibreOffice --------------------------------

std::string officeProgram() {
    // The first path that exists wins. An empty result means that neither does, and SetUp takes
    // that as the reason to skip.
    for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return {};
}

// A workbook with what an .ods file can hold, made as xlsx for LibreOffice
// to convert.
constexpr const char* kBook = R"py(
import sys, datetime, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data sheet"
ws["A1"] = "hello world"; ws["A1"].font = Font(b=True)
ws["A2"] = "two\nlines"; ws["A3"] = "a   b  "; ws["B1"] = 42
ws["B2"] = 0.25; ws["B2"].number_format = "0%"
ws["B3"] = 12.5; ws["B3"].number_format = '"$"#,##0.00'
ws["B4"] = datetime.date(2024, 3, 1); ws["B5"] = datetime.time(12, 30)
ws["C2"] = "=B1*2"; ws["C3"] = '=SUM(B1:B3)&"a;b.c"'
ws["C4"] = "='It''s'!A1+Other!B2"
ws["D1"] = "=ISODD(B1)"
ws["A10"] = "merged"; ws.merge_cells("A10:B11")
ws.row_dimensions[3].hidden = True
ws.column_dimensions["E"].hidden = True
ws["E1"] = "hidden column"
ws["A1000"] = "far away"
o = wb.create_sheet("It's")
o["A1"] = 5
o.protection.sheet = True
p = wb.create_sheet("Other")
p["B2"] = 7
wb.save(sys.argv[1])
)py";

// Cells whose text is more than plain paragraphs, a date with its time and
// a row a filter hides, written as flat XML for LibreOffice to convert: the
// cells of the result are LibreOffice's own.
constexpr const char* kRichCells = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text>
<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>
<number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>
<number:minutes number:style="long"/></number:date-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/>
</style:style></office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Rich">
<table:table-row><table:table-cell office:value-type="string"><text:p>see <text:a
 xlink:href="https://example.org/" xlink:type="simple">the site</text:a> now</text:p>
</table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>mary <text:span
 text:style-name="T1">mcdonald</text:span> here</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>a<text:s text:c="3"/>b</text:p>
</table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>the dog.<text:s text:c="2"/>it <text:span
 text:style-name="T1">barks</text:span></text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>see <text:a
 xlink:href="https://example.org/" xlink:type="simple">the site</text:a> now</text:p>
</table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="date"
 office:date-value="2024-03-01T13:30:00"><text:p>x</text:p></table:table-cell></table:table-row>
<table:table-row table:visibility="filter"><table:table-cell office:value-type="string"><text:p>filtered</text:p>
</table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>one line</text:p>
</table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>fish &amp; <text:span
 text:style-name="T1">chips</text:span></text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>the dog.<text:s text:c="2"/>it <text:span
 text:style-name="T1">barks</text:span></text:p></table:table-cell></table:table-row>
</table:table>
<table:database-ranges><table:database-range table:name="__Anonymous_Sheet_DB__0"
 table:target-range-address="Rich.A6:Rich.A8" table:display-filter-buttons="true"><table:filter>
<table:filter-condition table:field-number="0" table:value="filtered" table:operator="!="/>
</table:filter></table:database-range></table:database-ranges>
</office:spreadsheet></office:body></office:document>
)";

class OdsFileTest : public FileTest {
protected:
    void SetUp() override {
        // Runs first, because the helpers need the folder; TearDown also expects the host to have
        // been started, even for a skipped test.
        FileTest::SetUp();
        m_office = officeProgram();
        if (m_office.empty())
            GTEST_SKIP()
                << "LibreOffice is not installed (scripts/deps installs libreoffice-calc): "
                   "the .ods tests need it to make and read files";
    }

    // Runs LibreOffice headless with a profile of this test's own.
    void office(std::vector<std::string> args) {
        // A LibreOffice started on a profile already in use hands its work to the running
        // instance, so a desktop session could interfere. The options go in front of the caller's
        // arguments.
        args.insert(args.begin(),
                    {"-env:UserInstallation=file://" + (config.path() / "office").string(),
                     "--headless", "--norestore"});
        const auto result = quillet::test::runProcess(m_office, args, "");
        // A fatal assertion needs a function returning void, and it leaves only this one: the
        // caller goes on and will fail on the missing output.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // The workbook above, as LibreOffice saves it.
    // (Made once per run: each test gets its own copy.)
    std::filesystem::path libreOfficeBook() {
        // Holds the bytes and not a path, because the folder belongs to one test. If the bytes are
        // still empty, the next test tries the conversion again.
        static std::string made;
        if (made.empty()) {
            const auto xlsx = dir / "made.xlsx";
            python(kBook, {xlsx.string()});
            office({"--convert-to", "ods", "--outdir", dir.string(), xlsx.string()});
            made = readFile(dir / "made.ods");
        }
        const auto ods = dir / "book.ods";
        // A copy of its own lets a test change or overwrite book.ods without affecting later
        // tests.
        writeFile(ods, made);
        return ods;
    }

    // The rich cells above, as LibreOffice saves them.
    std::filesystem::path libreOfficeRichCells() {
        static std::string made;
        if (made.empty()) {
            const auto flat = dir / "rich.fods";
            writeFile(flat, kRichCells);
            office({"--convert-to", "ods", "--outdir", dir.string(), flat.string()});
            made = readFile(dir / "rich.ods");
        }
        const auto ods = dir / "rich-cells.ods";
        writeFile(ods, made);
        return ods;
    }

    // The book with one piece of its content.xml replaced.
    std::filesystem::path withContent(const std::string& from, const std::string& to) {
        return withContent(libreOfficeBook(), from, to);
    }
    std::filesystem::path withContent(const std::filesystem::path& book, const std::string& from,
                                      const std::string& to) {
        const auto path = dir / "edited.ods";
        python(R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1]); dst = zipfile.ZipFile(sys.argv[2], "w")
for i in src.infolist():
    data = src.read(i.filename)
    if i.filename == "content.xml":
        assert sys.argv[3].encode() in data
        data = data.replace(sys.argv[3].encode(), sys.argv[4].encode(), 1)
    dst.writestr(i, data)
)",
               {book.string(), path.string(), from, to});
        return path;
    }

    // Every sheet as LibreOffice reads the file, each as CSV text.
    std::map<std::string, std::string> readBack(const std::filesystem::path& file) {
        const auto out = dir / ("back-" + file.stem().string());
        std::filesystem::create_directories(out);
        office({"--convert-to",
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                "false,false,-1",
                "--outdir", out.string(), file.string()});
        std::map<std::string, std::string> sheets;
        const std::string stem = file.stem().string() + "-";
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            std::string name = entry.path().stem().string();
            if (name.starts_with(stem))
                name = name.substr(stem.size());
            sheets[name] = readFile(entry.path());
        }
        return sheets;
    }

    // One CSV line of LibreOffice's reading.
    static std::string line(const std::string& csv, int n) {
        std::istringstream in(csv);
        std::string l;
        for (int i = 0; i <= n && std::getline(in, l); ++i) {
        }
        return l;
    }

    // An entry of a zip package, as python sees it.
    std::string entry(const std::filesystem::path& file, const std::string& name) {
        return python("import sys, zipfile\n"
                      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                      {file.string(), name});
    }

    std::string firstEntryAndCompression(const std::filesystem::path& file) {
        return python("import sys, zipfile\n"
                      "i = zipfile.ZipFile(sys.argv[1]).infolist()[0]\n"
                      "print(i.filename, i.compress_type == zipfile.ZIP_STORED)",
                      {file.string()});
    }

    Worksheet& sheetOf(const ComPtr<Workbook>& b, std::u16string_view name) {
        return *b->sheets().at(*b->findSheet(name)).worksheet;
    }

    std::string m_office;
};

TEST_F(OdsFileTest, ReadsWhatLibreOfficeWrote) {
    const auto book = open(libreOfficeBook());
    ASSERT_EQ(book->sheets().size(), 3u);
    Worksheet& data = sheetOf(book, u"Data sheet");
    // Positions are row first, then column, both from 1: {2, 3} is C2.
    auto text = [&](int r, int c) {
        return u8(data.shownText({r, c}));
    };
    EXPECT_EQ(text(1, 1), "hello world");
    EXPECT_EQ(text(2, 1), "two\nlines");
    EXPECT_EQ(text(3, 1), "a   b  ");
    EXPECT_EQ(*data.cellAt({1, 2}), CellContent::number(42));
    EXPECT_EQ(*data.cellAt({2, 2}), CellContent::number(0.25));
    EXPECT_EQ(*data.cellAt({3, 2}), CellContent::number(12.5));
    EXPECT_EQ(*data.cellAt({4, 2}), CellContent::number(45352)); // 2024-03-01
    // Times are fractions of a day: 12:30 is 12.5 / 24.
    EXPECT_EQ(*data.cellAt({5, 2}), CellContent::number(0.5208333333333334));
    EXPECT_EQ(*data.cellAt({2, 3}), CellContent::formula(u"=B1*2"));
    EXPECT_EQ(text(2, 3), "84");
    EXPECT_EQ(*data.cellAt({3, 3}), CellContent::formula(u"=SUM(B1:B3)&\"a;b.c\""));
    // 42 + 0.25 + 12.5 = 54.75, joined to a text whose ";" and "." must not be taken for syntax.
    EXPECT_EQ(text(3, 3), "54.75a;b.c");
    EXPECT_EQ(*data.cellAt({4, 3}), CellContent::formula(u"='It''s'!A1+Other!B2"));
    // 5 from the sheet It's and 7 from Other.
    EXPECT_EQ(text(4, 3), "12");
    // A function this program does not compute shows the value LibreOffice
    // cached (a logical result is a number there, shown as FALSE by its format).
    EXPECT_EQ(*data.cellAt({1, 4}), CellContent::formula(u"=ISODD(B1)"));
    EXPECT_EQ(*data.cachedValue({1, 4}), CellContent::number(0));
    EXPECT_EQ(text(1000, 1), "far away");
    // First row, first column, last row, last column: A10:B11.
    EXPECT_EQ(data.mergedAreas(), Areas{(Area{10, 1, 11, 2})});
    EXPECT_EQ(data.hiddenRows(), std::set<int>{3});
    EXPECT_EQ(data.hiddenColumns(), std::set<int>{5});
    EXPECT_FALSE(data.isProtected());
    EXPECT_TRUE(sheetOf(book, u"It's").isProtected());
    // Column 5 counts through E1, although that column is hidden.
    EXPECT_EQ(data.usedArea(), (Area{1, 1, 1000, 5}));
    EXPECT_FALSE(isModified(*book));
}

// The content of A1 exactly as LibreOffice writes it, since withContent looks for this text.
constexpr const char* kHelloCell = "<text:p>hello world</text:p>";

TEST_F(OdsFileTest, ReadsEveryFormOfCellText) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(<text:p>hel<text:span text:style-name="T1">lo</text:span> world</text:p>)",
         "hello world"},
        {"<text:p>a<text:tab/>b<text:line-break/>c</text:p>", "a\tb\nc"},
        {R"(<text:p><text:s text:c="3"/>x<text:s/></text:p>)", "   x "},
        {"<text:p>one</text:p><text:p/><text:p>three</text:p>", "one\n\nthree"},
        {"<text:p>\n   folded \n\t text </text:p>", "folded text "},
        {"<office:annotation><text:p>a note</text:p></office:annotation><text:p>shown</text:p>",
         "shown"},
        {R"(<text:p><text:a xlink:href="https://example.org/">a link</text:a> here</text:p>)",
         "a link here"},
        // Spaces without layout around them are text, as LibreOffice reads
        // them (and writes them, in a cell with styled runs).
        {R"(<text:p>  two  spaces <text:span text:style-name="T1">here </text:span> </text:p>)",
         "  two  spaces here  "},
    };
    for (const auto& [xml, text] : cases) {
        const auto book = open(withContent(kHelloCell, xml));
        EXPECT_EQ(u8(sheetOf(book, u"Data sheet").shownText({1, 1})), text) << xml;
        app->closeWorkbook(book);
    }
}

TEST_F(OdsFileTest, AWrittenCellKeepsItsStyleCommentAndRichText) {
    const auto in = withContent(
        kHelloCell, R"(<office:annotation><text:p>a note</text:p></office:annotation>)"
                    R"(<text:p>hello <text:span text:style-name="T1">world</text:span></text:p>)");
    const auto book = open(in);
    sheetOf(book, u"Data sheet").writeCells({Area::cell({1, 1})}, u"Hello World");
    const auto out = dir / "out.ods";
    saveWorkbook(*book, out);
    EXPECT_NE(
        entry(out, "content.xml")
            .find(R"(<table:table-cell table:style-name="ce1" office:value-type="string">)"
                  R"(<office:annotation><text:p>a note</text:p></office:annotation>)"
                  R"(<text:p>Hello <text:span text:style-name="T1">World</text:span></text:p>)"
                  R"(</table:table-cell>)"),
        std::string::npos);
    EXPECT_EQ(line(readBack(out).at("Data sheet"), 0), "Hello World,42,,FALSE,hidden column");
}

// A converted cell keeps its links, spans and line breaks where they were
// while the text keeps its shape; a shorter or longer text goes into the
// first span, with the link kept around it.
TEST_F(OdsFileTest, AConvertedCellKeepsItsLinksSpansAndLineBreaks) {
    // LibreOffice writes a cell's line breaks as paragraphs; one that came
    // from elsewhere holds a line break inside one.
    const auto in = withContent(libreOfficeRichCells(), "<text:p>one line</text:p>",
                                "<text:p>first line<text:line-break/>second line</text:p>");
    const std::string link = R"(<text:a xlink:href="https://example.org/" xlink:type="simple">)";
    struct Case {
        int row;
        const char16_t* text;
        std::string written; // the cell's paragraphs
    };
    const std::vector<Case> cases = {
        {1, u"SEE THE SITE NOW", "<text:p>SEE " + link + "THE SITE</text:a> NOW</text:p>"},
        {2, u"Mary McDonald Here",
         R"(<text:p>Mary <text:span text:style-name="T1">McDonald</text:span> Here</text:p>)"},
        {3, u"A   B", R"(<text:p>A <text:s text:c="2"/>B</text:p>)"},
        {4, u"The dog. It barks",
         R"(<text:p><text:span text:style-name="T1">The dog. It barks</text:span></text:p>)"},
        {5, u"Seen.", "<text:p>" + link + "Seen.</text:a></text:p>"},
        {8, u"FIRST LINE\nSECOND LINE", "<text:p>FIRST LINE<text:line-break/>SECOND LINE</text:p>"},
        {9, u"FISH & CHIPS",
         R"(<text:p>FISH &amp; <text:span text:style-name="T1">CHIPS</text:span></text:p>)"},
        // LibreOffice writes the spaces of a cell with styled runs as they are.
        {10, u"THE DOG.  IT BARKS",
         R"(<text:p>THE DOG.  IT <text:span text:style-name="T1">BARKS</text:span></text:p>)"},
    };
    const auto book = open(in);
    Worksheet& sheet = sheetOf(book, u"Rich");
    // Its spaces read as LibreOffice reads them, so that trimming them is
    // what shortens the text.
    EXPECT_EQ(sheet.shownText({4, 1}), u"the dog.  it barks");
    EXPECT_EQ(line(readBack(in).at("Rich"), 3), "the dog.  it barks");
    for (const Case& c : cases)
        sheet.writeCells({Area::cell({c.row, 1})}, c.text);
    const auto out = dir / "rich-out.ods";
    saveWorkbook(*book, out);
    const std::string content = entry(out, "content.xml");
    const auto again = open(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_NE(content.find(R"(<table:table-cell office:value-type="string">)" + c.written +
                               "</table:table-cell>"),
                  std::string::npos)
            << content;
        EXPECT_EQ(sheetOf(again, u"Rich").shownText({c.row, 1}), c.text);
    }
    const std::string back = readBack(out).at("Rich");
    EXPECT_EQ(line(back, 0), "SEE THE SITE NOW");
    EXPECT_EQ(line(back, 2), "A   B");
    EXPECT_EQ(line(back, 3), "The dog. It barks");
}

// Text that XML would fold or cannot hold, written as LibreOffice writes
// it: runs of spaces counted, and a control character left out (as
// LibreOffice leaves it out), never written into the XML.
TEST_F(OdsFileTest, SpacesAndControlCharactersAreWrittenAsLibreOfficeWritesThem) {
    struct Case {
        const char16_t* text;
        const char* written;
        const char16_t* read;
        const char* readByLibreOffice;
    };
    const Case cases[] = {
        {u"x   y", R"(<text:p>x <text:s text:c="2"/>y</text:p>)", u"x   y", "x   y"},
        {u"   lead", R"(<text:p><text:s text:c="3"/>lead</text:p>)", u"   lead", "   lead"},
        {u"a\x1F"
         u"b\x01",
         "<text:p>ab</text:p>", u"ab", "ab"},
    };
    const auto book = open(libreOfficeRichCells());
    Worksheet& sheet = sheetOf(book, u"Rich");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        sheet.writeCells({Area::cell({int(i) + 1, 2})}, cases[i].text);
    // A formula's text result is written beside its paragraphs, in an attribute.
    sheet.writeCells({Area::cell({3, 3})}, u"=B3&\"!\"");
    const auto out = dir / "spaces-out.ods";
    saveWorkbook(*book, out);
    const std::string content = entry(out, "content.xml");
    EXPECT_NE(content.find(R"(office:value-type="string" office:string-value="ab!"><text:p>ab!)"),
              std::string::npos)
        << content;
    const auto again = open(out);
    const std::string back = readBack(out).at("Rich");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.written);
        EXPECT_NE(content.find(std::string(R"(<table:table-cell office:value-type="string">)") +
                               c.written + "</table:table-cell>"),
                  std::string::npos)
            << content;
        EXPECT_EQ(sheetOf(again, u"Rich").shownText({int(i) + 1, 2}), c.read);
        const std::string l = line(back, int(i));
        const std::size_t b = l.find(',') + 1;
        EXPECT_EQ(l.substr(b, l.find(',', b) - b), c.readByLibreOffice);
    }
    EXPECT_TRUE(line(back, 2).ends_with(",ab!")) << line(back, 2);
}

TEST_F(OdsFileTest, ADateKeepsItsTimeOfDayAndARowAFilterHidesIsHidden) {
    const auto book = open(libreOfficeRichCells());
    Worksheet& sheet = sheetOf(book, u"Rich");
    EXPECT_EQ(*sheet.cellAt({6, 1}), CellContent::number(45352.5625)); // 2024-03-01 13:30
    EXPECT_EQ(sheet.hiddenRows(), std::set<int>{7});
}

TEST_F(OdsFileTest, ARowOfValuesRepeatedPastTheLimitIsRefusedBeforeItFillsTheMemory) {
    // One short element stands for 900000 rows of 16384 values, about 14.7 billion cells. It goes
    // in front of the 988 empty rows between the merged cells and A1000, so the rest of the file
    // remains valid.
    const auto in = withContent(
        R"(<table:table-row table:style-name="ro1" table:number-rows-repeated="988">)",
        R"(<table:table-row table:number-rows-repeated="900000"><table:table-cell )"
        R"(table:number-columns-repeated="16384" office:value-type="float" office:value="1"/>)"
        R"(</table:table-row><table:table-row table:style-name="ro1" )"
        R"(table:number-rows-repeated="988">)");
    const std::string message = fileError([&] { open(in); });
    // Only the wording around the number is compared, because the message itself calls the limit
    // one of this machine.
    EXPECT_NE(message.find("it expands to more than "), std::string::npos) << message;
    EXPECT_NE(message.find(" cells, more than a file may hold on this machine"), std::string::npos)
        << message;
}

TEST_F(OdsFileTest, SavingChangesOnlyTheWrittenCellsAndLibreOfficeReadsThem) {
    const auto in = libreOfficeBook();
    const std::string before = entry(in, "content.xml");
    const auto book = open(in);
    Worksheet& data = sheetOf(book, u"Data sheet");
    // Three kinds of change: a cell with a style, a number that formulas read, and a cell in a row
    // that the file stores only as part of a repeated group.
    data.writeCells({Area::cell({1, 1})}, u"HELLO WORLD");   // styled, bold
    data.writeCells({Area::cell({1, 2})}, u"50");            // C2 reads it
    data.writeCells({Area::cell({7, 3})}, u"inside  a gap"); // a repeated empty row
    const auto out = dir / "out.ods";
    saveWorkbook(*book, out);

    // The other entries, styles and settings among them, must have the same content as before.
    EXPECT_EQ(changedEntries(in, out), std::vector<std::string>{"content.xml"});
    EXPECT_EQ(firstEntryAndCompression(out), "mimetype True\n");
    const std::string after = entry(out, "content.xml");
    // Exactly those cells, the formula reading B1 and the repeated row split.
    std::string expected = before;
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = expected.find(from);
        // Leaves only the lambda. The replacement is then not made, and the comparison at the end
        // fails too.
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Both cells lose the calcext attribute that LibreOffice had added, and A1 keeps its style.
    replace(
        R"(<table:table-cell table:style-name="ce1" office:value-type="string" calcext:value-type="string"><text:p>hello world</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="42" calcext:value-type="float"><text:p>42</text:p></table:table-cell>)",
        R"(<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>HELLO WORLD</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="50"><text:p>50</text:p></table:table-cell>)");
    // C2 was not written itself, but B1 is now 50, so its stored value becomes 100.
    replace(
        R"(<table:table-cell table:formula="of:=[.B1]*2" office:value-type="float" office:value="84" calcext:value-type="float"><text:p>84</text:p></table:table-cell>)",
        R"(<table:table-cell table:formula="of:=[.B1]*2" office:value-type="float" office:value="100"><text:p>100</text:p></table:table-cell>)");
    // A formula reading a written cell that this program does not compute
    // loses its cached value: LibreOffice computes it on load.
    replace(
        R"x(<table:table-cell table:formula="of:=ISODD([.B1])" office:value-type="float" office:value="0" calcext:value-type="float"><text:p>FALSE</text:p></table:table-cell>)x",
        R"x(<table:table-cell table:formula="of:=ISODD([.B1])"/>)x");
    // With B1 at 50 the sum is 50 + 0.25 + 12.5 = 62.75, and the stored string follows it. The
    // formula attribute stays as it was.
    replace(
        R"(<table:table-cell table:formula="of:=SUM([.B1:.B3])&amp;&quot;a;b.c&quot;" office:value-type="string" office:string-value="54.75a;b.c" calcext:value-type="string"><text:p>54.75a;b.c</text:p></table:table-cell>)",
        R"(<table:table-cell table:formula="of:=SUM([.B1:.B3])&amp;&quot;a;b.c&quot;" office:value-type="string" office:string-value="62.75a;b.c"><text:p>62.75a;b.c</text:p></table:table-cell>)");
    // The repeated empty rows 6 to 9 split around row 7, and nothing else.
    replace(
        R"(<table:table-row table:style-name="ro1" table:number-rows-repeated="4"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)",
        R"(<table:table-row table:style-name="ro1"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
        R"(<table:table-row table:style-name="ro1"><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>inside <text:s/>a gap</text:p></table:table-cell><table:table-cell table:number-columns-repeated="16381"/></table:table-row>)"
        R"(<table:table-row table:style-name="ro1" table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)");
    // The split has to keep the totals: 1 + 1 + 2 rows make the former 4, and 2 + 1 + 16381
    // columns make 16384. The second blank of "inside  a gap" is an element because plain runs of
    // blanks are folded on reading.
    EXPECT_EQ(after, expected);

    const auto back = readBack(out);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(line(back.at("Data sheet"), 0), "HELLO WORLD,50,,FALSE,hidden column");
    // The line break in A2 cuts row 2 into this line and the next.
    EXPECT_EQ(line(back.at("Data sheet"), 1), "\"two");
    // The cell still shows 25% and not 0.25, which means that its number format survived the save.
    EXPECT_EQ(line(back.at("Data sheet"), 2), "lines\",25%,100,,");
    EXPECT_EQ(line(back.at("Data sheet"), 3), "a   b  ,12.5,62.75a;b.c,,");
    EXPECT_EQ(line(back.at("Data sheet"), 7), ",,inside  a gap,,");
    EXPECT_EQ(back.at("Other"), readBack(in).at("Other"));

    // What it was saved as is the package the next save edits.
    EXPECT_FALSE(isModified(*book));
    const std::string saved = readFile(out);
    // No path, so this goes to out.ods again; being equal byte for byte, the second save must not
    // rewrite entries in another form.
    saveWorkbook(*book);
    EXPECT_EQ(readFile(out), saved); // nothing changed since: nothing to edit
}

TEST_F(OdsFileTest, LayoutChangesSplitOnlyWhatTheyChange) {
    const auto in = libreOfficeBook();
    const auto book = open(in);
    Worksheet& data = sheetOf(book, u"Data sheet");
    // Row 3 was hidden in the source. Rows 20 and 21 lie in a repeated group of empty rows, which
    // has to be split for them.
    data.setRowsHidden(3, 3, false);
    data.setRowsHidden(20, 21, true);
    data.setColumnsHidden(2, 2, true);
    data.unmerge(Area{10, 1, 11, 2});
    // C20:D22 is empty, so the merge hides no text and the comparison of the CSV below still
    // holds.
    data.merge(Area{20, 3, 22, 4});
    sheetOf(book, u"It's").setProtected(false);
    book->addWorksheet(u"Added")->writeCells({Area::cell({2, 2})}, u"new sheet");
    const auto out = dir / "layout.ods";
    // The column check that follows expects four columns stored as one group to become three
    // elements, and the already hidden column after them to stay as it was.
    saveWorkbook(*book, out);
    // The four columns A:D become A, B hidden, C:D; the rest stays.
    EXPECT_NE(
        entry(out, "content.xml")
            .find(
                R"(<table:table-column table:style-name="co1" table:default-cell-style-name="Default"/>)"
                R"(<table:table-column table:style-name="co1" table:default-cell-style-name="Default" table:visibility="collapse"/>)"
                R"(<table:table-column table:style-name="co1" table:number-columns-repeated="2" table:default-cell-style-name="Default"/>)"
                R"(<table:table-column table:style-name="co2" table:visibility="collapse" table:default-cell-style-name="Default"/>)"),
        std::string::npos);
    // Opened again to show that the saved file, and not just the model in memory, holds the new
    // layout.
    const auto again = open(out);
    Worksheet& d = sheetOf(again, u"Data sheet");
    EXPECT_EQ(d.hiddenRows(), (std::set<int>{20, 21}));
    EXPECT_EQ(d.hiddenColumns(), (std::set<int>{2, 5}));
    EXPECT_EQ(d.mergedAreas(), Areas{(Area{20, 3, 22, 4})});
    EXPECT_FALSE(sheetOf(again, u"It's").isProtected());
    // Taking the merge apart leaves the text in its first cell.
    EXPECT_EQ(u8(d.shownText({10, 1})), "merged");
    const auto back = readBack(out);
    // Hiding and merging do not change the values, and LibreOffice exports hidden rows and columns
    // too, so the text must equal that of the source.
    EXPECT_EQ(back.at("Data sheet"), readBack(in).at("Data sheet"));
    // A cell in B2 alone gives an empty first line that is just as wide.
    EXPECT_EQ(back.at("Added"), ",\n,new sheet\n");
}

TEST_F(OdsFileTest, ASheetTakenOutIsTakenOutOfTheFile) {
    const auto book = open(libreOfficeBook());
    book->removeSheet(*book->findSheet(u"Other"));
    const auto out = dir / "fewer.ods";
    saveWorkbook(*book, out);
    // Searches for the name attribute and not for the bare word, because the formula in C4 also
    // mentions the sheet.
    EXPECT_EQ(entry(out, "content.xml").find("table:name=\"Other\""), std::string::npos);
    const auto back = readBack(out);
    EXPECT_EQ(back.size(), 2u);
    // The remaining sheets must still be readable, not just present.
    EXPECT_EQ(line(back.at("It's"), 0), "5");
    EXPECT_EQ(open(out)->sheets().size(), 2u);
}

TEST_F(OdsFileTest, SaveAsBetweenOdsXlsxAndCsvKeepsTheCells) {
    const auto ods = libreOfficeBook();
    const auto book = open(ods);
    const auto xlsx = dir / "as.xlsx";
    // The model is written to a package of another kind, so nothing can be copied over from the
    // .ods file.
    saveWorkbook(*book, xlsx);
    const std::string dumped = python(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Data sheet"]
print(ws["A2"].value, ws["C2"].value, ws["C4"].value, [str(r) for r in ws.merged_cells.ranges], ws.row_dimensions[3].hidden)
)",
                                      {xlsx.string()});
    // The first value contains a line break, so the single print gives two lines.
    EXPECT_EQ(dumped, "two\nlines =B1*2 ='It''s'!A1+Other!B2 ['A10:B11'] True\n");

    // From xlsx (and so from anything the model holds) to a new .ods package.
    const auto fromXlsx = open(xlsx);
    sheetOf(fromXlsx, u"Data sheet").writeCells({Area::cell({1, 1})}, u"Hello World");
    const auto fresh = dir / "fresh.ods";
    saveWorkbook(*fromXlsx, fresh);
    // This package has no source to take its entries from, so the writer itself must put mimetype
    // first and uncompressed.
    EXPECT_EQ(firstEntryAndCompression(fresh), "mimetype True\n");
    const auto back = readBack(fresh);
    ASSERT_EQ(back.size(), 3u);
    const auto original = readBack(ods);
    // Number formats are the styles' business, which a new package has not.
    EXPECT_EQ(line(back.at("Data sheet"), 0), "Hello World,42,,FALSE,hidden column");
    // Without formats the values appear bare: 0.25 and not 25%, and in the two checks below the
    // day number 45352 and the time as a fraction.
    EXPECT_EQ(line(back.at("Data sheet"), 2), "lines\",0.25,84,,");
    EXPECT_EQ(line(back.at("Data sheet"), 4), ",45352,12,,");
    EXPECT_EQ(line(back.at("Data sheet"), 5), ",0.520833333333333,,,");
    // From index 6 on no cell has a number format, so the lines must equal the original. Index
    // 1000 is row 1000 with "far away".
    for (int n = 6; n < 1001; ++n)
        EXPECT_EQ(line(back.at("Data sheet"), n), line(original.at("Data sheet"), n)) << n;
    EXPECT_EQ(back.at("It's"), original.at("It's"));
    const auto reread = open(fresh);
    // Merges and protection have to survive both conversions, from .ods to xlsx and back.
    EXPECT_EQ(sheetOf(reread, u"Data sheet").mergedAreas(), Areas{(Area{10, 1, 11, 2})});
    EXPECT_TRUE(sheetOf(reread, u"It's").isProtected());
    EXPECT_EQ(*sheetOf(reread, u"Data sheet").cellAt({4, 3}),
              CellContent::formula(u"='It''s'!A1+Other!B2"));

    // CSV both ways.
    const auto csv = dir / "as.csv";
    saveWorkbook(*reread, csv);
    const auto fromCsv = open(csv);
    const auto csvOds = dir / "csv.ods";
    saveWorkbook(*fromCsv, csvOds);
    // A CSV file holds one sheet, which is named after the file. The line break in A2 comes
    // through because the field is quoted.
    EXPECT_EQ(u8(sheetOf(open(csvOds), u"as").shownText({2, 1})), "two\nlines");
}

// Every way this program writes a formula is one LibreOffice computes.
TEST_F(OdsFileTest, LibreOfficeComputesTheFormulasWritten) {
    // The workbook of the fixture, so no file from LibreOffice is behind these formulas.
    Worksheet& first = *book->sheets().front().worksheet;
    book->addWorksheet(u"My Sheet")->writeCells({Area::cell({1, 1})}, u"7");
    // The operands are 1, 2 and 3 in A1:A3. The ranges A1:A3 and A2:A9 share A2:A3, hence 5. Row 3
    // also holds the text result in C3, which SUM passes over, hence 3.
    const std::pair<std::u16string, std::string> formulas[] = {
        {u"=SUM(A:A)", "6"},
        {u"=SUM($A$1:A3)*2", "12"},
        {u"=CONCAT(\"a;b.\",A1)", "a;b.1"},
        {u"='My Sheet'!A1+1", "8"},
        {u"=IF(TRUE,\"yes\",\"no\")", "yes"},
        {u"=SUM((A1,A3))", "4"},
        {u"=SUM(A1:A3 A2:A9)", "5"},
        {u"=SUM({1,2;3,4})", "10"},
        {u"=ISODD(A3)", "TRUE"},
        {u"=SUM(3:3)", "3"},
    };
    first.writeCells({Area::cell({1, 1})}, u"1");
    first.writeCells({Area::cell({2, 1})}, u"2");
    first.writeCells({Area::cell({3, 1})}, u"3");
    int row = 1;
    // The formulas go down column C, away from the operands, so SUM(A:A) does not include itself.
    // SUM(3:3) lands in row 10, outside the row it adds up.
    for (const auto& [formula, value] : formulas)
        first.writeCells({Area::cell({row++, 3})}, formula);
    const auto out = dir / "formulas.ods";
    saveWorkbook(*book, out);
    const std::string csv = readBack(out).at(u8(first.name()));
    row = 0;
    for (const auto& [formula, value] : formulas) {
        const std::string l = line(csv, row++);
        // The result is what follows the last comma. This works because C is the last column used
        // and none of the expected values contains a comma.
        EXPECT_EQ(l.substr(l.rfind(',') + 1), value) << u8(formula) << " in " << l;
    }
    // LibreOffice has read the file; now it must give back the formulas as they were entered,
    // including the union and the array constant.
    const auto again = open(out);
    row = 1;
    for (const auto& [formula, value] : formulas)
        EXPECT_EQ(*sheetOf(again, first.name()).cellAt({row++, 3}), CellContent::formula(formula));
}

TEST_F(OdsFileTest, RefusesWhatIsNoSpreadsheetWithAClearMessage) {
    const auto good = libreOfficeBook();
    const std::string bytes = readFile(good);
    struct Case {
        std::string name;
        std::string script; // edits sys.argv[1] into sys.argv[2]
        std::string message;
    };
    // Ends inside the loop body, so each script below goes on with lines indented by four blanks
    // and has to write the entry itself.
    const std::string copyWith = R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1]); dst = zipfile.ZipFile(sys.argv[2], "w")
for i in src.infolist():
    data = src.read(i.filename)
)";
    const std::vector<Case> cases = {
        {"mimetype.ods",
         copyWith +
             R"(    if i.filename == "mimetype": data = b"application/vnd.oasis.opendocument.text"
    dst.writestr(i, data)
)",
         "it is not an OpenDocument spreadsheet (its type is "
         "\"application/vnd.oasis.opendocument.text\")"},
        {"badxml.ods",
         copyWith + R"(    if i.filename == "content.xml": data = data[:len(data) // 2]
    dst.writestr(i, data)
)",
         "the part content.xml is not well-formed XML"},
        {"encrypted.ods", copyWith + R"(    if i.filename == "META-INF/manifest.xml":
        data = data.replace(b'manifest:full-path="content.xml" manifest:media-type="text/xml"/>', b'manifest:full-path="content.xml" manifest:media-type="text/xml"><manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x"/></manifest:file-entry>')
    dst.writestr(i, data)
)",
         "it is encrypted with a password"},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        python(c.script, {good.string(), path.string()});
        // The part after << runs only when the check fails, and it opens the file a second time to
        // show the message.
        EXPECT_NE(fileError([&] { open(path); }).find(c.message), std::string::npos)
            << c.name << ": " << fileError([&] { open(path); });
    }
    // A zip package has its directory at the end, so cutting the file in half loses it.
    writeFile(dir / "truncated.ods", bytes.substr(0, bytes.size() / 2));
    EXPECT_NE(fileError([&] {
                  open(dir / "truncated.ods");
              }).find("it is not an .ods package, or the package is damaged"),
              std::string::npos);
    // An intact zip package, but of another format under the .ods name; the message must differ
    // from the one for damage.
    python("import sys, openpyxl\nopenpyxl.Workbook().save(sys.argv[1])",
           {(dir / "xlsx.ods").string()});
    EXPECT_NE(fileError([&] { open(dir / "xlsx.ods"); }).find("it is not an OpenDocument package"),
              std::string::npos);
    EXPECT_EQ(app->workbooks().size(), 1u); // only the fixture's own
}

TEST_F(OdsFileTest, KeepsActiveSheetAndCursorFromSettings) {
    const auto in = libreOfficeBook();
    const auto withView = dir / "view.ods";
    // Replaces settings.xml with one that names Other as the active table and puts its cursor at X
    // 2, Y 4.
    python(R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1]); dst = zipfile.ZipFile(sys.argv[2], "w")
settings = b'''<?xml version="1.0" encoding="UTF-8"?>
<office:document-settings xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"><office:settings><config:config-item-set config:name="ooo:view-settings"><config:config-item-map-indexed config:name="Views"><config:config-item-map-entry><config:config-item config:name="ActiveTable" config:type="string">Other</config:config-item><config:config-item-map-named config:name="Tables"><config:config-item-map-entry config:name="Other"><config:config-item config:name="CursorPositionX" config:type="int">2</config:config-item><config:config-item config:name="CursorPositionY" config:type="int">4</config:config-item></config:config-item-map-entry></config:config-item-map-named></config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings></office:document-settings>'''
for i in src.infolist():
    dst.writestr(i, settings if i.filename == "settings.xml" else src.read(i.filename))
)",
           {in.string(), withView.string()});
    const auto book = open(withView);
    EXPECT_EQ(book->activeSlot().name(), u"Other");
    // The stored positions count from 0 with the column as X, so X 2 and Y 4 become row 5, column
    // 3.
    EXPECT_EQ(book->activeSlot().worksheet->activeCell(), (CellPos{5, 3}));
    // A change to the content gives the save something to write; settings.xml must come through it
    // with the same bytes.
    book->activeSlot().worksheet->writeCells({Area::cell({1, 1})}, u"x");
    const auto out = dir / "view-out.ods";
    saveWorkbook(*book, out);
    EXPECT_EQ(entry(out, "settings.xml"), entry(withView, "settings.xml"));
}

} // namespace
} // namespace quillet::sheet::io::test
