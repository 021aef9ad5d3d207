#include "io_fixture.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace quillet::sheet::io::test {
namespace {

using quillet::test::u16;
using quillet::test::u8;

// What openpyxl makes of a file, one fact a line, sorted.
constexpr const char* kDump = R"(
import sys, openpyxl
from openpyxl.utils import get_column_letter
wb = openpyxl.load_workbook(sys.argv[1])
out = []
out.append("sheets " + ",".join(f"{s.title}:{type(s).__name__}" for s in wb._sheets))
out.append("active " + wb.active.title)
out.append("fullCalcOnLoad " + str(bool(getattr(wb.calculation, "fullCalcOnLoad", False))))
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                out.append(f"{ws.title}!{c.coordinate}={type(c.value).__name__}:{c.value!r}")
            if c.font is not None and c.font.b:
                out.append(f"{ws.title}!{c.coordinate} bold")
    for r, d in ws.row_dimensions.items():
        if d.hidden: out.append(f"{ws.title} hidden row {r}")
    for k, d in ws.column_dimensions.items():
        if d.hidden: out.append(f"{ws.title} hidden columns {d.min}-{d.max}")
    for m in ws.merged_cells.ranges: out.append(f"{ws.title} merged {m}")
    if ws.protection.sheet: out.append(f"{ws.title} protected")
    out.append(f"{ws.title} selection {ws.sheet_view.selection[0].activeCell} {ws.sheet_view.selection[0].sqref}")
print("\n".join(sorted(out)))
)";

// A workbook as another program writes it: styles, a chart, a chart sheet,
// strings inline in the cells.
constexpr const char* kOpenpyxlBook = R"(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["A1"] = "hello world"; ws["A1"].font = Font(b=True)
ws["A2"] = "keep me"; ws["A3"] = "hidden row"; ws["A4"] = "hello world"
ws["B1"] = 42; ws["B2"] = 1.5; ws["C1"] = True; ws["C2"] = "=B1*2"
ws["D1"] = " padded "; ws["A10"] = "merged"; ws["E1"] = "in a hidden column"
ws.merge_cells("A10:B11")
ws.row_dimensions[3].hidden = True
ws.column_dimensions["E"].hidden = True
ws.sheet_view.selection[0].activeCell = "B2"
ws.sheet_view.selection[0].sqref = "B2:C3"
locked = wb.create_sheet("Locked")
locked["A1"] = "secret"
locked.protection.sheet = True
chart = BarChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=2))
wb.create_chartsheet("Chart").add_chart(chart)
wb.save(sys.argv[1])
)";

// Works on dumps as sorted lists of lines, so that an expected result can be made from the dump of
// the input by replacing single lines instead of spelling out the whole file.
class XlsxTest : public FileTest {
protected:
    // One fact stays on one line even when a cell holds a line break, because kDump prints values
    // with repr, which shows the break as \n.
    std::vector<std::string> dump(const std::filesystem::path& path) {
        std::vector<std::string> lines;
        std::istringstream in(python(kDump, {path.string()}));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Makes three sheets in this order: Data, the protected Locked, and the chart sheet Chart.
    // Tests reach them by index 0, 1 and 2. The file name is fixed, so a second call in one test
    // would write over the first file.
    std::filesystem::path makeOpenpyxlBook() {
        const auto path = dir / "other.xlsx";
        python(kOpenpyxlBook, {path.string()});
        return path;
    }

    // Gives constants back as text too, so 42 reads as "42"; formulas start with an equals sign.
    static std::u16string formulaOf(const ComPtr<Worksheet>& sheet, std::u16string_view cell) {
        return sheet->Range(cell)->Formula();
    }

    // Lines of `before` with the line starting `key` replaced (or removed
    // when `line` is empty), for what a change should do to a dump.
    static void replaceLine(std::vector<std::string>& lines, const std::string& key,
                            const std::string& line) {
        // Takes the first line that starts with the key, so a key has to be exact enough.
        // "Data!A1=" needs its equals sign: "Data!A1" alone would also match "Data!A1 bold" and
        // "Data!A10=".
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.starts_with(key); });
        // A key that matches nothing is reported as a failure, so a test cannot pass by replacing
        // a fact that the input never had.
        if (it != lines.end())
            lines.erase(it);
        else
            ADD_FAILURE() << "no line " << key;
        if (!line.empty())
            lines.push_back(line);
        // kDump sorts its lines, so the expected list must be in the same order. Comparing UTF-8
        // byte by byte gives the code point order that Python uses. Lines pushed on later by a
        // test need another sort.
        std::sort(lines.begin(), lines.end());
    }
};

TEST_F(XlsxTest, ReadsWhatAnotherProgramWrote) {
    auto opened = open(makeOpenpyxlBook());
    EXPECT_EQ(opened->name(), u"other.xlsx");
    ASSERT_EQ(opened->sheets().size(), 3u);
    // A slot holds either a worksheet or a chart, so the pointer is checked before the sheet is
    // used.
    auto data = opened->sheets()[0].worksheet;
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name(), u"Data");
    EXPECT_EQ(formulaOf(data, u"A1"), u"hello world");
    EXPECT_EQ(formulaOf(data, u"B1"), u"42");
    EXPECT_EQ(formulaOf(data, u"B2"), u"1.5");
    EXPECT_EQ(formulaOf(data, u"C1"), u"TRUE");
    EXPECT_EQ(formulaOf(data, u"C2"), u"=B1*2");
    EXPECT_EQ(formulaOf(data, u"D1"), u" padded ");
    EXPECT_EQ(data->hiddenRows(), std::set<int>{3});
    EXPECT_EQ(data->hiddenColumns(), std::set<int>{5});
    // Areas are given as first row, first column, last row, last column: {10, 1, 11, 2} is
    // A10:B11, and {2, 2, 3, 3} below is B2:C3. Positions are row, then column.
    EXPECT_EQ(data->mergedAreas(), (Areas{{10, 1, 11, 2}}));
    EXPECT_EQ(data->selection(), (Areas{{2, 2, 3, 3}}));
    EXPECT_EQ(data->activeCell(), (CellPos{2, 2}));
    EXPECT_FALSE(data->isProtected());
    EXPECT_TRUE(opened->sheets()[1].worksheet->isProtected());
    ASSERT_TRUE(opened->sheets()[2].chart);
    EXPECT_EQ(opened->sheets()[2].chart->name(), u"Chart");
    EXPECT_EQ(opened->activeSlot().name(), u"Data");
    // Filling the sheets from the file must not count as editing: no modified mark, no changed
    // cells and nothing to undo.
    EXPECT_FALSE(isModified(*opened));
    EXPECT_TRUE(data->changedCells().empty());
    EXPECT_FALSE(app->history().canUndo());
}

TEST_F(XlsxTest, SavingChangedCellsEditsOnlyTheirSheetAndKeepsEverythingElse) {
    const auto original = makeOpenpyxlBook();
    const auto before = dump(original);
    auto opened = open(original);
    auto data = opened->sheets()[0].worksheet;
    // A conversion writes every cell of its range back, changed or not.
    data->Range(u"A1")->setFormula(u"HELLO WORLD");
    // A2 gets the text it already has, so the dump must show no difference for it. A4 holds the
    // same text as A1 but is not written, and has to stay in lower case.
    data->Range(u"A2")->setFormula(u"keep me");
    data->Range(u"E1")->setFormula(u"In A Hidden Column");
    // The file has no row 7 or cell F7, so both are added. The run of three spaces and the one at
    // the end must survive, which the dump's repr makes visible.
    data->Range(u"F7")->setFormula(u"new   cell ");
    // Empty text clears the cell, so its line goes from the dump.
    data->Range(u"B2")->setFormula(u"");
    EXPECT_TRUE(isModified(*opened));
    const auto saved = dir / "saved.xlsx";
    saveWorkbook(*opened, saved);
    EXPECT_FALSE(isModified(*opened));
    // Styles, the chart, its sheet and the other worksheet must come through with no change. The
    // workbook part is allowed to differ because a save with changed cells updates it as well.
    EXPECT_EQ(changedEntries(original, saved),
              (std::vector<std::string>{"xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
    // Starting from the full dump of the input also checks what was not touched: the bold font of
    // A1, for one, has its own line and must still be there.
    auto expected = before;
    replaceLine(expected, "Data!A1=", "Data!A1=str:'HELLO WORLD'");
    replaceLine(expected, "Data!E1=", "Data!E1=str:'In A Hidden Column'");
    replaceLine(expected, "Data!B2=", "");
    // Saving does not calculate, so the values cached for formulas may be out of date after an
    // edit. This flag asks the program that opens the file to calculate them again.
    replaceLine(expected, "fullCalcOnLoad", "fullCalcOnLoad True");
    expected.push_back("Data!F7=str:'new   cell '");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dump(saved), expected);
    // The original is only read.
    EXPECT_EQ(dump(original), before);
}

TEST_F(XlsxTest, UnchangedWorkbookSavesEveryPartAsItWas) {
    const auto original = makeOpenpyxlBook();
    auto opened = open(original);
    const auto saved = dir / "same.xlsx";
    saveWorkbook(*opened, saved);
    // With nothing changed, the workbook part has to stay as it was too, unlike after a save with
    // edits.
    EXPECT_EQ(changedEntries(original, saved), std::vector<std::string>{});
}

TEST_F(XlsxTest, SavingOverAFileKeepsItsPermissions) {
    const auto path = makeOpenpyxlBook();
    namespace fs = std::filesystem;
    // Read and write for the owner and read for the group is a mode that a newly created file
    // would not usually get, so it shows that the save carries the old permissions over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto opened = open(path);
    opened->sheets()[0].worksheet->Range(u"A1")->setFormula(u"changed");
    // Without a path, the save goes to the file the workbook was opened from.
    saveWorkbook(*opened);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(formulaOf(open(path)->sheets()[0].worksheet, u"A1"), u"changed");
}

TEST_F(XlsxTest, LaterSavesEditTheFileWrittenLast) {
    const auto path = makeOpenpyxlBook();
    auto opened = open(path);
    auto data = opened->sheets()[0].worksheet;
    data->Range(u"A1")->setFormula(u"first");
    saveWorkbook(*opened);
    data->Range(u"A2")->setFormula(u"second");
    // Since the first save only A2 has changed. Had this save started from the package as first
    // opened and applied just the newest change, "first" would be lost.
    saveWorkbook(*opened);
    const auto lines = dump(path);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Data!A1=str:'first'"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Data!A2=str:'second'"), lines.end());
    // A4 has the text that A1 started with, and two rounds of editing must leave it alone.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Data!A4=str:'hello world'"), lines.end());
}

TEST_F(XlsxTest, LayoutChangesAndAddedSheetsAreSaved) {
    const auto original = makeOpenpyxlBook();
    const auto before = dump(original);
    auto opened = open(original);
    auto data = opened->sheets()[0].worksheet;
    data->setRowsHidden(3, 3, false);
    // The range runs from row 20 to row 21, both included. The dump prints a line for each hidden
    // row, but one line for a run of hidden columns.
    data->setRowsHidden(20, 21, true);
    data->setColumnsHidden(2, 2, true);
    // Naming a single cell of a merged area is enough to split the whole of it: A10 alone undoes
    // A10:B11.
    data->unmerge({10, 1, 10, 1});
    // Rows 1 to 2 and columns 6 to 7, which is F1:G2.
    data->merge({1, 6, 2, 7});
    opened->sheets()[1].worksheet->setProtected(false);
    data->setProtected(true);
    auto added = opened->addWorksheet(u"Added");
    added->Range(u"B2")->setFormula(u"fresh");
    const auto saved = dir / "layout.xlsx";
    saveWorkbook(*opened, saved);
    auto expected = before;
    // The lines replaced need not describe the same thing: this takes out the fact that row 3 was
    // hidden and puts in row 20, and row 21 is added below.
    replaceLine(expected, "Data hidden row 3", "Data hidden row 20");
    expected.push_back("Data hidden row 21");
    expected.push_back("Data hidden columns 2-2");
    replaceLine(expected, "Data merged A10:B11", "Data merged F1:G2");
    replaceLine(expected, "Locked protected", "Data protected");
    // The added sheet comes last, after the chart sheet, and the order of the others is kept.
    replaceLine(expected, "sheets ",
                "sheets Data:Worksheet,Locked:Worksheet,Chart:Chartsheet,Added:Worksheet");
    expected.push_back("Added!B2=str:'fresh'");
    // A new sheet is saved with a selection even though none was set: A1 is the default.
    expected.push_back("Added selection A1 A1");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dump(saved), expected);
}

// Strings shared between cells, as most programs write them.
constexpr const char* kSharedStringsBook = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Names')
for row, name in enumerate(['ann', 'bob', 'ann', ' cy ', 'bob']):
    ws.write(row, 0, name)
    ws.write(row, 1, row * 10)
ws.write('C1', 'total'); ws.write_formula('C2', '=SUM(B1:B5)', None, 100)
wb.close()
)";

TEST_F(XlsxTest, SharedStringsStayAsTheyAreAndChangedCellsGoInline) {
    const auto path = dir / "shared.xlsx";
    python(kSharedStringsBook, {path.string()});
    const auto before = dump(path);
    auto opened = open(path);
    auto sheet = opened->sheets().front().worksheet;
    EXPECT_EQ(formulaOf(sheet, u"A3"), u"ann");
    EXPECT_EQ(formulaOf(sheet, u"A4"), u" cy ");
    EXPECT_EQ(formulaOf(sheet, u"B5"), u"40");
    // A run writes every cell back, most of them unchanged.
    sheet->Range(u"A1")->setFormula(u"Ann");
    // Writing back the text a cell already has must leave it tied to its shared string.
    for (const char16_t* cell : {u"A2", u"A3", u"A4", u"A5"})
        sheet->Range(cell)->setFormula(sheet->Range(cell)->Formula());
    const auto saved = dir / "shared-saved.xlsx";
    saveWorkbook(*opened, saved);
    // The shared strings part is not in the list. A1 and A3 both point to string 0, "ann", so
    // editing that string for A1 would change A3 as well. The new text therefore goes into the
    // cell itself.
    EXPECT_EQ(changedEntries(path, saved),
              (std::vector<std::string>{"xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
    auto expected = before;
    replaceLine(expected, "Names!A1=", "Names!A1=str:'Ann'");
    replaceLine(expected, "fullCalcOnLoad", "fullCalcOnLoad True");
    EXPECT_EQ(dump(saved), expected);
    // Only the changed cell left the shared strings; the others keep their index.
    const std::string part = python(R"(
import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())
)",
                                    {saved.string()});
    EXPECT_NE(part.find("<c r=\"A1\" t=\"inlineStr\"><is><t>Ann</t></is></c>"), std::string::npos)
        << part;
    // Index 0 still means "ann": the strings were neither renumbered nor cleaned up, even though
    // A1 no longer uses them.
    EXPECT_NE(part.find("<c r=\"A3\" t=\"s\"><v>0</v></c>"), std::string::npos) << part;
}

// Inline strings and no shared-strings part, as a streaming writer makes them.
constexpr const char* kStreamedBook = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1], {'constant_memory': True})
ws = wb.add_worksheet('Data')
ws.write('A1', 'hello'); ws.write('B1', 3); ws.write_formula('C1', '=B1*2', None, 6)
# Rows go out in order: a row's format comes before its cells.
ws.set_row(1, None, None, {'hidden': True})
ws.write('A2', ' sp '); ws.write('A3', 'after')
ws.merge_range('A5:B6', 'merged')
ws.protect()
wb.close()
)";

TEST_F(XlsxTest, InlineStringsWithoutASharedStringsPart) {
    const auto path = dir / "streamed.xlsx";
    python(kStreamedBook, {path.string()});
    const auto before = dump(path);
    auto opened = open(path);
    auto sheet = opened->sheets().front().worksheet;
    EXPECT_EQ(formulaOf(sheet, u"A1"), u"hello");
    EXPECT_EQ(formulaOf(sheet, u"A2"), u" sp ");
    EXPECT_EQ(formulaOf(sheet, u"C1"), u"=B1*2");
    // Row 1, column 3 is C1. The pointer is null when the file gave no cached value, so it is
    // checked before it is read; 6 is the value stored beside =B1*2, with 3 in B1.
    ASSERT_NE(sheet->cachedValue({1, 3}), nullptr);
    EXPECT_EQ(*sheet->cachedValue({1, 3}), formula::CellContent::number(6));
    // The script counts rows from 0, so its set_row(1) hides row 2.
    EXPECT_EQ(sheet->hiddenRows(), std::set<int>{2});
    EXPECT_EQ(sheet->mergedAreas(), (Areas{{5, 1, 6, 2}}));
    ASSERT_TRUE(sheet->isProtected());
    // Protection really refuses writes; the person lifts it, then a run writes.
    EXPECT_EQ(sheet::test::errorNumber([&] { sheet->Range(u"A1")->setFormula(u"HELLO"); }),
              host::kSheetProtected);
    // Lifts the protection the way a person would; the same write to A1 that was refused above
    // then goes through.
    user->unprotectSheet();
    sheet->Range(u"A1")->setFormula(u"HELLO");
    sheet->Range(u"A2")->setFormula(u" SP ");
    const auto saved = dir / "streamed-saved.xlsx";
    saveWorkbook(*opened, saved);
    EXPECT_EQ(changedEntries(path, saved),
              (std::vector<std::string>{"xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
    auto expected = before;
    replaceLine(expected, "Data!A1=", "Data!A1=str:'HELLO'");
    replaceLine(expected, "Data!A2=", "Data!A2=str:' SP '");
    // The protection was lifted before the save, so the file must lose it and the line goes
    // without a replacement.
    replaceLine(expected, "Data protected", "");
    replaceLine(expected, "fullCalcOnLoad", "fullCalcOnLoad True");
    EXPECT_EQ(dump(saved), expected);
}

// A package as a smaller program might write it: absolute part names, no
// shared strings, a namespace prefix, rows and cells without numbers,
// escapes, a shared formula with cached values, a calculation chain.
constexpr const char* kHandMadeBook = R"(
import sys, zipfile
ns = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
parts = {
'[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>',
'_rels/.rels': '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="R1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/workbook.xml"/></Relationships>',
'xl/workbook.xml': '<?xml version="1.0"?><x:workbook ' + ns + '><x:sheets><x:sheet name="Made" sheetId="1" r:id="W1"/></x:sheets></x:workbook>',
'xl/_rels/workbook.xml.rels': '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="W1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/><Relationship Id="W2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="/xl/calcChain.xml"/></Relationships>',
'xl/calcChain.xml': '<?xml version="1.0"?><calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B1" i="1"/><c r="B2"/><c r="B3"/></calcChain>',
'xl/worksheets/sheet1.xml': '<?xml version="1.0"?><x:worksheet ' + ns + '><x:sheetData>'
  '<x:row><x:c t="inlineStr"><x:is><x:t>one</x:t></x:is></x:c><x:c><x:f t="shared" si="0" ref="B1:B3">A5*2</x:f><x:v>20</x:v></x:c></x:row>'
  '<x:row><x:c t="inlineStr"><x:is><x:r><x:t>rich </x:t></x:r><x:r><x:t>text</x:t></x:r></x:is></x:c><x:c><x:f t="shared" si="0"/><x:v>22</x:v></x:c></x:row>'
  '<x:row><x:c t="inlineStr"><x:is><x:t xml:space="preserve">  </x:t></x:is></x:c><x:c><x:f t="shared" si="0"/><x:v>24</x:v></x:c><x:c t="e"><x:v>#DIV/0!</x:v></x:c><x:c t="b"><x:v>0</x:v></x:c></x:row>'
  '<x:row r="5"><x:c r="A5"><x:v>10</x:v></x:c><x:c r="C5" t="inlineStr"><x:is><x:t>line_x000D_\nbreak</x:t></x:is></x:c><x:c r="D5" t="str"><x:f>"a"&amp;"b"</x:f><x:v>ab</x:v></x:c></x:row>'
  '<x:row r="6"><x:c r="A6"><x:v>11</x:v></x:c></x:row><x:row r="7"><x:c r="A7"><x:v>12</x:v></x:c></x:row>'
  '</x:sheetData><x:extLst><x:ext uri="{keep-me}"/></x:extLst></x:worksheet>',
}
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items(): z.writestr(name, text)
)";

// The first three rows and their cells have no references, so they are counted from A1 on. The
// fourth row element says r="5", which leaves row 4 missing.
TEST_F(XlsxTest, ReadsPackagesWrittenByOtherProgramsTheirOwnWay) {
    const auto path = dir / "made.xlsx";
    python(kHandMadeBook, {path.string()});
    auto opened = open(path);
    auto sheet = opened->sheets().front().worksheet;
    EXPECT_EQ(sheet->name(), u"Made");
    EXPECT_EQ(formulaOf(sheet, u"A1"), u"one");
    // The text is split into two runs, "rich " and "text", which are joined with the space kept.
    EXPECT_EQ(formulaOf(sheet, u"A2"), u"rich text");
    EXPECT_EQ(formulaOf(sheet, u"A3"), u"  ");
    EXPECT_EQ(formulaOf(sheet, u"B1"), u"=A5*2");
    // B1 holds the formula A5*2 for the whole group. B2 lies one row lower, so it reads A6*2, and
    // B3 reads A7*2.
    EXPECT_EQ(formulaOf(sheet, u"B2"), u"=A6*2");
    EXPECT_EQ(formulaOf(sheet, u"B3"), u"=A7*2");
    ASSERT_NE(sheet->cachedValue({3, 2}), nullptr);
    // This is B3, whose stored value is 24, in line with A7*2 where A7 is 12.
    EXPECT_EQ(*sheet->cachedValue({3, 2}), formula::CellContent::number(24));
    EXPECT_EQ(formulaOf(sheet, u"C3"), u"#DIV/0!");
    EXPECT_EQ(formulaOf(sheet, u"D3"), u"FALSE");
    // The file has _x000D_ followed by a real line feed. The escape stands for a carriage return,
    // which an XML parser would otherwise turn into a line feed, so the cell holds both
    // characters.
    EXPECT_EQ(formulaOf(sheet, u"C5"), u"line\r\nbreak");
    EXPECT_EQ(formulaOf(sheet, u"D5"), u"=\"a\"&\"b\"");
    ASSERT_NE(sheet->cachedValue({5, 4}), nullptr);
    EXPECT_EQ(*sheet->cachedValue({5, 4}), formula::CellContent::text(u"ab"));
}

TEST_F(XlsxTest, ChangingASharedFormulaSpellsOutTheOthersAndDropsTheChain) {
    const auto path = dir / "made.xlsx";
    python(kHandMadeBook, {path.string()});
    auto opened = open(path);
    auto sheet = opened->sheets().front().worksheet;
    // B1 carries the text of the shared formula, and B2 and B3 have only its group number. Once B1
    // is overwritten they would point to nothing, so the save has to write each its own formula,
    // moved to its row.
    sheet->Range(u"B1")->setFormula(u"done");
    // The typed text looks like an escape and would be read back as "A". Its first underscore is
    // therefore escaped as _x005F_, and the carriage return becomes _x000D_.
    sheet->Range(u"C5")->setFormula(u"_x0041_ stays\r\n");
    // Row 4 is not in the file, so it has to be put between rows 3 and 5.
    sheet->Range(u"A4")->setFormula(u"between");
    const auto saved = dir / "made-saved.xlsx";
    saveWorkbook(*opened, saved);
    // The minus sign marks an entry that is gone. The calculation chain lists B1, which is no
    // longer a formula, so the chain is dropped. Its content type and its relationship go with it,
    // which is why those two parts change.
    EXPECT_EQ(changedEntries(path, saved),
              (std::vector<std::string>{"[Content_Types].xml", "xl/_rels/workbook.xml.rels",
                                        "-xl/calcChain.xml", "xl/workbook.xml",
                                        "xl/worksheets/sheet1.xml"}));
    // openpyxl shows the escapes as they are in the file.
    const auto lines = dump(saved);
    for (const char* line : {"Made!B1=str:'done'", "Made!B2=str:'=A6*2'", "Made!B3=str:'=A7*2'",
                             "Made!A4=str:'between'", "Made!A3=str:'  '",
                             "Made!C5=str:'_x005F_x0041_ stays_x000D_\\n'", "fullCalcOnLoad True"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line << " not in\n"
            << testing::PrintToString(lines);
    // Our reader agrees, and what we do not model stays in the part.
    auto again = open(saved);
    auto reread = again->sheets().front().worksheet;
    // Reading undoes both escapes, so the text comes back exactly as it was typed.
    EXPECT_EQ(formulaOf(reread, u"C5"), u"_x0041_ stays\r\n");
    EXPECT_EQ(formulaOf(reread, u"B2"), u"=A6*2");
    const std::string part = python(R"(
import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())
)",
                                    {saved.string()});
    // The ext element is not part of the sheet model; it survives because the part is edited in
    // place, with its x: prefix.
    EXPECT_NE(part.find("<x:ext uri=\"{keep-me}\""), std::string::npos) << part;
}

TEST_F(XlsxTest, CsvOfAWorkbookShowsTheValuesCachedForFormulas) {
    const auto path = dir / "made.xlsx";
    python(kHandMadeBook, {path.string()});
    auto opened = open(path);
    const auto csv = dir / "made.csv";
    saveWorkbook(*opened, csv);
    // The formulas in column B come out as their cached values 20, 22 and 24. Each line has four
    // fields, as wide as the sheet's last used column, so the missing row 4 becomes three commas.
    // C5 is quoted because it holds a line break.
    EXPECT_EQ(readFile(csv), "one,20,,\r\nrich text,22,,\r\n  ,24,#DIV/0!,FALSE\r\n,,,\r\n"
                             "10,,\"line\r\nbreak\",ab\r\n11,,,\r\n12,,,\r\n");
    // The workbook now belongs to the CSV, but its package edits are not lost.
    EXPECT_EQ(opened->name(), u"made.csv");
    opened->sheets().front().worksheet->Range(u"A1")->setFormula(u"ONE");
    // Comparing with the first .xlsx shows that going through CSV in between cost the package
    // nothing.
    saveWorkbook(*opened, dir / "again.xlsx");
    // No formula cell lost its formula: the calculation chain stays.
    EXPECT_EQ(changedEntries(path, dir / "again.xlsx"),
              (std::vector<std::string>{"xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
}

TEST_F(XlsxTest, ASharedFormulaWeCannotMoveKeepsItsValuesWhenItsFirstCellChanges) {
    const auto path = dir / "spill.xlsx";
    python(R"(
import sys, zipfile
main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/s.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook ' + main + '><sheets><sheet name="S" sheetId="1" r:id="b"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="b" Type="' + rel + 'worksheet" Target="worksheets/s.xml"/></Relationships>')
    z.writestr('xl/worksheets/s.xml', '<worksheet ' + main + '><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" si="0" ref="B1:B2">A1#</f><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>2</v></c></row></sheetData></worksheet>')
)",
           {path.string()});
    auto opened = open(path);
    auto sheet = opened->sheets().front().worksheet;
    // The # after A1 refers to a spilled range. The formula is shown where the file spells it out,
    // but it cannot be moved to B2.
    EXPECT_EQ(formulaOf(sheet, u"B1"), u"=A1#");
    EXPECT_EQ(formulaOf(sheet, u"B2"), u"2"); // shown as the value it had
    // Takes away the cell that spelled out the group's formula. No moved formula can be written
    // for B2, so its value 2 is saved as a constant instead of a pointer to a group that is gone.
    sheet->Range(u"B1")->setFormula(u"first");
    const auto saved = dir / "spill-saved.xlsx";
    saveWorkbook(*opened, saved);
    const auto lines = dump(saved);
    for (const char* line : {"S!B1=str:'first'", "S!B2=int:2", "S!A2=int:2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line << " not in\n"
            << testing::PrintToString(lines);
    EXPECT_EQ(formulaOf(open(saved)->sheets().front().worksheet, u"B2"), u"2");
}

TEST_F(XlsxTest, NewWorkbookSavesAsAMinimalPackage) {
    auto sheet = user->activeWorksheet();
    sheet->Range(u"A1")->setFormula(u"text");
    sheet->Range(u"B1")->setFormula(u"2.5");
    sheet->Range(u"C1")->setFormula(u"=B1*2");
    sheet->Range(u"A2")->setFormula(u" two  spaces");
    sheet->Range(u"B2")->setFormula(u"#N/A");
    // Typed text is turned into a value: "false" becomes a boolean in any letter case, and "#N/A"
    // above becomes an error, which openpyxl reports as a string.
    sheet->Range(u"C2")->setFormula(u"false");
    // CONCAT is a newer function, which the file format stores with the prefix _xlfn. in front.
    // The name is put in capitals, saved with the prefix, and shown without it after reading.
    sheet->Range(u"D2")->setFormula(u"=concat(A1,\"!\")");
    sheet->setRowsHidden(4, 4, true);
    sheet->setColumnsHidden(4, 5, true);
    sheet->merge({6, 1, 7, 2});
    // The selection covers B1:C2 with C2, row 2 and column 3, as the active cell. The active cell
    // need not be the first of the area, and the file has to keep both.
    sheet->select({{1, 2, 2, 3}}, CellPos{2, 3});
    auto second = book->addWorksheet();
    second->setProtected(true);
    book->addChart();
    const auto path = dir / "new.xlsx";
    saveWorkbook(*book, path);
    const auto lines = dump(path);
    // The lines stand in the order in which kDump sorts them: a space comes before "!", and
    // capitals come before small letters. A new line has to go in its sorted place.
    const std::vector<std::string> expected{
        "Sheet1 hidden columns 4-5",
        "Sheet1 hidden row 4",
        "Sheet1 merged A6:B7",
        "Sheet1 selection C2 B1:C2",
        "Sheet1!A1=str:'text'",
        "Sheet1!A2=str:' two  spaces'",
        "Sheet1!B1=float:2.5",
        "Sheet1!B2=str:'#N/A'",
        "Sheet1!C1=str:'=B1*2'",
        "Sheet1!C2=bool:False",
        "Sheet1!D2=str:'=_xlfn.CONCAT(A1,\"!\")'",
        "Sheet2 protected",
        "Sheet2 selection A1 A1",
        "active Sheet1",
        "fullCalcOnLoad True",
        "sheets Sheet1:Worksheet,Sheet2:Worksheet,Chart1:Chartsheet",
    };
    EXPECT_EQ(lines, expected);
    auto again = open(path);
    // Reading the file with our own reader as well checks what openpyxl cannot tell: that the
    // error and the prefixed function come back as they were shown before saving.
    EXPECT_EQ(formulaOf(again->sheets()[0].worksheet, u"B2"), u"#N/A");
    EXPECT_EQ(formulaOf(again->sheets()[0].worksheet, u"D2"), u"=CONCAT(A1,\"!\")");
    EXPECT_EQ(again->sheets()[0].worksheet->mergedAreas(), (Areas{{6, 1, 7, 2}}));
    ASSERT_EQ(again->sheets().size(), 3u);
    EXPECT_TRUE(again->sheets()[2].chart);
}

TEST_F(XlsxTest, UndoAfterARunThenSaveGivesTheCellsBack) {
    const auto original = makeOpenpyxlBook();
    const auto before = dump(original);
    auto opened = open(original);
    UserActions person(app);
    auto data = opened->sheets()[0].worksheet;
    for (const char16_t* cell : {u"A1", u"A2", u"A3", u"A4", u"D1"})
        data->Range(cell)->setFormula(u"CONVERTED");
    // One undo takes back all five writes, and nothing is left to undo after it, so the run counts
    // as a single step.
    ASSERT_TRUE(person.undo());
    EXPECT_FALSE(person.canUndo());
    const auto saved = dir / "undone.xlsx";
    saveWorkbook(*opened, saved);
    auto expected = before;
    // The file may still be marked for calculation after the undo; the cells themselves have to
    // match the input.
    replaceLine(expected, "fullCalcOnLoad", "fullCalcOnLoad True");
    EXPECT_EQ(dump(saved), expected);
}

class Corrupt : public XlsxTest {
protected:
    // Compares the whole message, so `why` is given without the final full stop. The count of
    // workbooks must not change: a file that fails part way through must not leave a half-read
    // workbook open.
    void expectRefused(const std::filesystem::path& path, const std::string& why) {
        const std::size_t before = app->workbooks().size();
        EXPECT_EQ(fileError([&] { open(path); }),
                  "Cannot open \"" + path.string() + "\": " + why + ".");
        EXPECT_EQ(app->workbooks().size(), before);
    }
};

TEST_F(Corrupt, MissingFile) {
    expectRefused(dir / "nothing.xlsx", "the file does not exist");
}

TEST_F(Corrupt, RandomBytes) {
    // The bytes follow from a formula, so each run sees the same noise. It begins 13, 151, which
    // is not the "PK" that opens a zip file.
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += char((i * 7919 + 13) % 251);
    writeFile(dir / "noise.xlsx", noise);
    expectRefused(dir / "noise.xlsx",
                  "it is not an .xlsx package, or the package is damaged (Not a zip archive)");
}

TEST_F(Corrupt, TruncatedPackage) {
    // The first half still starts like a proper package, but a zip file keeps its directory at the
    // end, and that is cut off.
    const std::string whole = readFile(makeOpenpyxlBook());
    writeFile(dir / "cut.xlsx", whole.substr(0, whole.size() / 2));
    expectRefused(dir / "cut.xlsx",
                  "it is not an .xlsx package, or the package is damaged (Not a zip archive)");
}

TEST_F(Corrupt, BadXmlInASheetPart) {
    // The broken end tag is in the second worksheet while the first stays readable, so the message
    // has to name the right part, and what was already read must be dropped.
    python(R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1]); dst = zipfile.ZipFile(sys.argv[2], 'w')
for n in src.namelist():
    data = src.read(n)
    if n == 'xl/worksheets/sheet2.xml': data = data.replace(b'</sheetData>', b'</sheetDta>')
    dst.writestr(n, data)
dst.close()
)",
           {makeOpenpyxlBook().string(), (dir / "badxml.xlsx").string()});
    const std::string message = fileError([&] { open(dir / "badxml.xlsx"); });
    // Only the start is compared, because the text after the bracket is the XML parser's own
    // wording.
    EXPECT_TRUE(
        message.starts_with("Cannot open \"" + (dir / "badxml.xlsx").string() +
                            "\": the part xl/worksheets/sheet2.xml is not well-formed XML ("))
        << message;
    // The one workbook is the fixture's own new book.
    EXPECT_EQ(app->workbooks().size(), 1u);
}

TEST_F(Corrupt, DamagedPartData) {
    // The copy is stored without compression so that the text can be found and changed in place.
    // With h turned into j the XML is still well-formed, so the checksum alone gives the damage
    // away.
    python(R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as dst:
    for n in src.namelist(): dst.writestr(n, src.read(n))
data = bytearray(open(sys.argv[2], 'rb').read())
at = data.index(b'hello world')  # inside the stored sheet part: its checksum no longer fits
data[at] = ord('j')
open(sys.argv[2], 'wb').write(bytes(data))
)",
           {makeOpenpyxlBook().string(), (dir / "damaged.xlsx").string()});
    expectRefused(dir / "damaged.xlsx", "it is not an .xlsx package, or the package is damaged "
                                        "(xl/worksheets/sheet1.xml: CRC error)");
}

// The zip archive itself is sound here, so the message has to say what it lacks instead of calling
// it damaged.
TEST_F(Corrupt, NotASpreadsheetPackage) {
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('readme.txt', 'hello')
)",
           {(dir / "plain.xlsx").string()});
    expectRefused(dir / "plain.xlsx", "it is not a spreadsheet package (it has no _rels/.rels)");
}

TEST_F(Corrupt, UnknownKindOfFile) {
    writeFile(dir / "notes.txt", "hello");
    expectRefused(dir / "notes.txt",
                  "it is not a spreadsheet file (only .xlsx, .ods and .csv are read)");
}

class FailedSave : public XlsxTest {};

TEST_F(FailedSave, LeavesTheOriginalUntouchedAndSaysWhy) {
    const auto path = makeOpenpyxlBook();
    const std::string before = readFile(path);
    auto opened = open(path);
    opened->sheets()[0].worksheet->Range(u"A1")->setFormula(u"lost?");
    // No room for the new file: writing it fails part way, as on a full disk.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Copying the old limits keeps the hard limit as it is; only the soft one is lowered, so it
    // can be raised again afterwards.
    struct rlimit tight = old;
    // 512 bytes is less than the package needs, so the write starts and then fails.
    tight.rlim_cur = 512;
    // Going over the limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const std::string message = fileError([&] { saveWorkbook(*opened); });
    // The limit holds for the whole process, so it is put back before any check runs. The signal's
    // handler is restored after it.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(message.starts_with("Cannot save \"" + path.string() + "\": ")) << message;
    // The text compared with is the message as it would be with an empty reason, so being longer
    // means that a reason was given.
    EXPECT_GT(message.size(), ("Cannot save \"" + path.string() + "\": .").size());
    // Compared with == inside EXPECT_TRUE so that a failure does not print the whole binary
    // package.
    EXPECT_TRUE(readFile(path) == before);
    // The edit is not on disk, so the workbook must still count as changed and can be saved again.
    EXPECT_TRUE(isModified(*opened));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"other.xlsx"}); // no temporary file left behind
}

TEST_F(FailedSave, IntoAFolderThatDoesNotExist) {
    const auto target = dir / "missing" / "book.xlsx";
    const std::string message = fileError([&] { saveWorkbook(*book, target); });
    EXPECT_TRUE(message.starts_with("Cannot save \"" + target.string() + "\": ")) << message;
    // The save does not create the missing folder. The workbook's path stays empty below, so a
    // failed Save As does not tie it to a file that was never written.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(book->filePath().empty());
}

TEST_F(FailedSave, NewWorkbookHasNoFileToSaveTo) {
    // The fixture's book has no path, so a save without one cannot choose a target; the message
    // names the book by its title instead.
    EXPECT_EQ(fileError([&] { saveWorkbook(*book); }),
              "\"Book1\" has not been saved yet: it needs a file name (Save As).");
}

} // namespace
} // namespace quillet::sheet::io::test
