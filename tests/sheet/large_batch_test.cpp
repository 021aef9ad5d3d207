// quillet-sheet --convert upper on a workbook of about a million cells: the
// hidden rows, merged areas, formulas and numbers are handled as the small
// batch and file tests check them, wherever they lie, the sheet's last row
// included. The workbook is made here, part by part, as a program writing
// shared strings makes it; the result is read back by the host's reader and
// its sheet part looked at as stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sheet/io/workbook_file.h"
#include "sheet/io/zip_package.h"
#include "sheet/model.h"
#include "tests/support/config_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/utf.h"
#include "tests/support/xlsx_package.h"

namespace {

namespace fs = std::filesystem;
using quillet::formula::CellContent;
using quillet::sheet::Area;
using quillet::sheet::Areas;
using quillet::sheet::CellPos;
using quillet::test::ProcessResult;
using quillet::test::readFile;
using quillet::test::u16;

// Ten columns of texts in these rows (fewer in a sanitized build, where
// every step costs many times more), then a few rows far down.
constexpr int kRows = QUILLET_LARGE_ROWS;
constexpr int kLastRow = 1048576; // the format's last
constexpr int kHiddenColumn = 12; // L, holding a few texts
constexpr int kSharedTexts = 4096;

// Row numbers of the far part: beyond a million, past a gap of empty rows.
constexpr int kFarHiddenFirst = 1040001, kFarHiddenLast = 1040002;
constexpr int kFarVisible = 1040003;
constexpr int kFarMergeTop = 1044000;
constexpr int kBeforeLast = kLastRow - 1;

// Words in both cases; the texts are made of them.
struct Word {
    const char* lower;
    const char* upper;
};
constexpr Word kWords[] = {{"ann", "ANN"},         {"lee", "LEE"},      {"mcdonald", "MCDONALD"},
                           {"o'brien", "O'BRIEN"}, {"émile", "ÉMILE"},  {"zoë", "ZOË"},
                           {"river", "RIVER"},     {"stone", "STONE"},  {"the", "THE"},
                           {"dog", "DOG"},         {"façade", "FAÇADE"}};
constexpr int kWordCount = int(std::size(kWords));

struct Text {
    std::string lower, upper;
};

// Shared text i: "émile stone 17".
Text sharedText(int i) {
    const Word& a = kWords[i % kWordCount];
    const Word& b = kWords[(i / kWordCount) % kWordCount];
    const std::string n = " " + std::to_string(i);
    return {std::string(a.lower) + " " + b.lower + n, std::string(a.upper) + " " + b.upper + n};
}

// One cell of the workbook as made, and as the conversion must leave it.
struct Cell {
    enum class Kind { Shared, Inline, Number, TextFormula, NumberFormula };
    int column = 1;
    Kind kind = Kind::Shared;
    int shared = 0;     // Shared: the index
    std::string text;   // Inline: the text; formulas: without "="
    std::string upper;  // Inline: converted
    double number = 0;  // Number, NumberFormula: the (cached) value
    std::string cached; // TextFormula
};

// In the rows of texts, two formulas every ten thousand rows, from row 3.
bool isFormulaRow(int r) {
    return r % 10000 == 3;
}
constexpr int kLastFormulaRow = (kRows - 3) / 10000 * 10000 + 3;

bool isHiddenRow(int r) {
    return (r <= kRows && r % 1000 == 500) || (r >= kFarHiddenFirst && r <= kFarHiddenLast) ||
           r == kLastRow;
}

// Merged areas; only their top-left cell holds anything.
const Areas& merges() {
    static const Areas areas = {
        {20, 3, 21, 4}, {kRows / 2, 1, kRows / 2, 10}, {kFarMergeTop, 2, kFarMergeTop + 2, 5}};
    return areas;
}

bool coveredByMerge(int r, int c) {
    return std::any_of(merges().begin(), merges().end(), [&](const Area& a) {
        return a.contains(CellPos{r, c}) && a.topLeft() != CellPos{r, c};
    });
}

std::vector<int> usedRows() {
    std::vector<int> rows;
    for (int r = 1; r <= kRows; ++r)
        rows.push_back(r);
    for (int r :
         {kFarHiddenFirst, kFarHiddenLast, kFarVisible, kFarMergeTop, kBeforeLast, kLastRow})
        rows.push_back(r);
    return rows;
}

Cell sharedCell(int column, int index) {
    Cell c;
    c.column = column;
    c.shared = index % kSharedTexts;
    return c;
}

Cell inlineCell(int column, std::string lower, std::string upper) {
    Cell c;
    c.column = column;
    c.kind = Cell::Kind::Inline;
    c.text = std::move(lower);
    c.upper = std::move(upper);
    return c;
}

// Formulas: a text result and a number result; numbers: halves.
Cell textFormula(int column) {
    Cell c;
    c.column = column;
    c.kind = Cell::Kind::TextFormula;
    c.text = "LOWER(\"ABC\")&\"def\"";
    c.cached = "abcdef";
    return c;
}

// The length of the row's first text, as the file caches it.
Cell numberFormula(int column, int row, int firstShared) {
    Cell c;
    c.column = column;
    c.kind = Cell::Kind::NumberFormula;
    c.text = "LEN(A" + std::to_string(row) + ")";
    c.number = double(u16(sharedText(firstShared % kSharedTexts).lower).size());
    return c;
}

Cell numberCell(int column, double value) {
    Cell c;
    c.column = column;
    c.kind = Cell::Kind::Number;
    c.number = value;
    return c;
}

// The cells of row r, by column.
std::vector<Cell> cellsOf(int r) {
    std::vector<Cell> cells;
    if (r <= kRows) {
        for (int c = 1; c <= 10; ++c) {
            if (coveredByMerge(r, c))
                continue;
            if (c == 5 && isFormulaRow(r))
                cells.push_back(textFormula(c));
            else if (c == 6 && isFormulaRow(r))
                cells.push_back(numberFormula(c, r, (r - 1) * 10 + 1));
            else if (c == 7 && r % 5000 == 7)
                cells.push_back(numberCell(c, r * 0.5));
            else if (c == 10)
                cells.push_back(inlineCell(c, "row " + std::to_string(r) + " note",
                                           "ROW " + std::to_string(r) + " NOTE"));
            else
                cells.push_back(sharedCell(c, (r - 1) * 10 + c));
        }
        if (r == 5)
            cells.push_back(inlineCell(kHiddenColumn, "in a hidden column", ""));
        return cells;
    }
    switch (r) {
    case kFarHiddenFirst:
    case kFarHiddenLast:
        cells = {sharedCell(1, r), inlineCell(2, "hidden far down", "")};
        break;
    case kFarVisible:
        cells = {sharedCell(1, r), textFormula(5), numberCell(7, 2.5),
                 inlineCell(10, "far down", "FAR DOWN"),
                 inlineCell(kHiddenColumn, "hidden column far down", "")};
        break;
    case kFarMergeTop:
        cells = {inlineCell(2, "merged far down", "MERGED FAR DOWN")};
        break;
    case kBeforeLast:
        cells = {inlineCell(10, "next to last row", "NEXT TO LAST ROW")};
        break;
    case kLastRow:
        cells = {inlineCell(1, "the last row, hidden", "")};
        break;
    }
    return cells;
}

std::string columnName(int c) {
    std::string name;
    for (; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name;
}

std::string a1(int r, int c) {
    return columnName(c) + std::to_string(r);
}

std::vector<std::string> references(const Areas& areas) {
    std::vector<std::string> refs;
    for (const Area& a : areas)
        refs.push_back(a1(a.top, a.left) + ":" + a1(a.bottom, a.right));
    return refs;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '&')
            out += "&amp;";
        else if (ch == '<')
            out += "&lt;";
        else if (ch == '"')
            out += "&quot;";
        else
            out += ch;
    }
    return out;
}

std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string rowXml(int r) {
    std::string xml = "<row r=\"" + std::to_string(r) + "\"";
    if (isHiddenRow(r))
        xml += " hidden=\"1\"";
    xml += ">";
    for (const Cell& c : cellsOf(r)) {
        const std::string ref = a1(r, c.column);
        switch (c.kind) {
        case Cell::Kind::Shared:
            xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(c.shared) + "</v></c>";
            break;
        case Cell::Kind::Inline:
            xml +=
                "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped(c.text) + "</t></is></c>";
            break;
        case Cell::Kind::Number:
            xml += "<c r=\"" + ref + "\"><v>" + number(c.number) + "</v></c>";
            break;
        case Cell::Kind::TextFormula:
            xml += "<c r=\"" + ref + "\" t=\"str\"><f>" + escaped(c.text) + "</f><v>" + c.cached +
                   "</v></c>";
            break;
        case Cell::Kind::NumberFormula:
            xml += "<c r=\"" + ref + "\"><f>" + escaped(c.text) + "</f><v>" + number(c.number) +
                   "</v></c>";
            break;
        }
    }
    return xml + "</row>";
}

constexpr const char* kMainNs = quillet::test::kSpreadsheetNs;
constexpr const char* kDimension = "<dimension ref=\"A1:L1048576\"/>";

std::string sheetXml() {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                  "<worksheet xmlns=\"") +
                      kMainNs + "\">" + kDimension +
                      "<cols><col min=\"12\" max=\"12\" width=\"9\" hidden=\"1\"/></cols>"
                      "<sheetData>";
    xml.reserve(std::size_t(kRows) * 400);
    for (int r : usedRows())
        xml += rowXml(r);
    xml += "</sheetData><mergeCells count=\"" + std::to_string(merges().size()) + "\">";
    for (const std::string& ref : references(merges()))
        xml += "<mergeCell ref=\"" + ref + "\"/>";
    return xml + "</mergeCells></worksheet>";
}

std::string sharedStringsXml() {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"") +
                      kMainNs + "\" uniqueCount=\"" + std::to_string(kSharedTexts) + "\">";
    for (int i = 0; i < kSharedTexts; ++i)
        xml += "<si><t>" + escaped(sharedText(i).lower) + "</t></si>";
    return xml + "</sst>";
}

std::string workbookPackage(const std::string& sheet) {
    return quillet::test::oneSheetPackage(sheet, "Names", sharedStringsXml());
}

// What the cell must hold after the conversion; "" when it does.
std::string mismatch(const CellContent* got, const Cell& made, bool visible) {
    if (!got)
        return "missing";
    using Kind = CellContent::Kind;
    auto textIs = [&](Kind kind, const std::string& text) -> std::string {
        if (got->kind() == kind && got->textValue() == u16(text))
            return "";
        return "holds '" + quillet::test::u8(got->textValue()) + "', not '" + text + "'";
    };
    switch (made.kind) {
    case Cell::Kind::Shared: {
        const Text t = sharedText(made.shared);
        return textIs(Kind::Text, visible ? t.upper : t.lower);
    }
    case Cell::Kind::Inline:
        return textIs(Kind::Text, visible ? made.upper : made.text);
    case Cell::Kind::Number:
        return got->kind() == Kind::Number && got->numberValue() == made.number ? ""
                                                                                : "not the number";
    case Cell::Kind::TextFormula:
    case Cell::Kind::NumberFormula:
        return textIs(Kind::Formula, "=" + made.text);
    }
    return "unknown";
}

// One row or cell element of a sheet part, as stored; "" when absent.
std::string element(const std::string& part, const std::string& start, const char* end) {
    const auto at = part.find(start);
    if (at == std::string::npos)
        return "";
    const auto stop = part.find(end, at);
    return stop == std::string::npos ? "" : part.substr(at, stop + std::strlen(end) - at);
}

std::string rowElement(const std::string& part, int r) {
    return element(part, "<row r=\"" + std::to_string(r) + "\"", "</row>");
}

std::string cellElement(const std::string& part, int r, int c) {
    return element(part, "<c r=\"" + a1(r, c) + "\"", "</c>");
}

class LargeBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = config.path() / "files";
        fs::create_directories(dir);
        const ProcessResult reg =
            quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
    }

    quillet::test::ConfigDir config;
    fs::path dir;
};

TEST_F(LargeBatchTest, HiddenRowsMergesFormulasAndNumbersAreHandledAsInASmallWorkbook) {
    const fs::path input = dir / "big.xlsx";
    const fs::path output = dir / "out.xlsx";
    const std::string sheetBefore = sheetXml();
    quillet::test::writeFile(input, workbookPackage(sheetBefore));
    const std::string original = readFile(input);

    const ProcessResult r = quillet::test::runWithoutLeakChecks(
        QUILLET_SHEET_PATH, {"--convert", "upper", "-o", output.string(), input.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A good run says nothing: a batch run has no Undo to talk about, however
    // large its change.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(input), original) << "-o leaves the input alone";

    // Every part but the sheet and the workbook (which asks for a
    // recalculation) as it was.
    const std::string saved = readFile(output);
    const quillet::sheet::io::ZipReader before(original), after(saved);
    EXPECT_EQ(after.names(), before.names());
    for (const std::string& name : before.names()) {
        if (name != "xl/worksheets/sheet1.xml" && name != "xl/workbook.xml") {
            EXPECT_EQ(after.read(name), before.read(name)) << name;
        }
    }
    // In the sheet: the extent, hidden rows' elements and formula cells as
    // they were; a changed cell's text inline.
    const std::string sheetAfter = after.read("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheetAfter.find(kDimension), std::string::npos);
    for (int row : {500, kRows - 500, kFarHiddenFirst, kFarHiddenLast, kLastRow}) {
        const std::string was = rowElement(sheetBefore, row);
        ASSERT_FALSE(was.empty()) << row;
        EXPECT_EQ(rowElement(sheetAfter, row), was) << row;
    }
    for (const auto& [row, column] :
         {std::pair{3, 5}, {3, 6}, {kLastFormulaRow, 5}, {kFarVisible, 5}}) {
        const std::string was = cellElement(sheetBefore, row, column);
        ASSERT_NE(was.find("<f>"), std::string::npos) << was;
        EXPECT_EQ(cellElement(sheetAfter, row, column), was);
    }
    EXPECT_EQ(cellElement(sheetAfter, 1, 1),
              "<c r=\"A1\" t=\"inlineStr\"><is><t>" + sharedText(1).upper + "</t></is></c>");

    // Read back as the host reads it.
    auto app = quillet::sheet::Application::create();
    auto book = quillet::sheet::io::openWorkbookFile(*app, output);
    ASSERT_EQ(book->sheets().size(), 1u);
    const auto sheet = book->sheets()[0].worksheet;
    ASSERT_TRUE(sheet);

    std::set<int> hidden;
    for (int row : usedRows())
        if (isHiddenRow(row))
            hidden.insert(row);
    EXPECT_EQ(sheet->hiddenRows(), hidden);
    EXPECT_EQ(sheet->hiddenColumns(), std::set<int>{kHiddenColumn});
    EXPECT_EQ(references(sheet->mergedAreas()), references(merges()));
    EXPECT_EQ(references({sheet->usedArea()}), std::vector<std::string>{"A1:L1048576"});

    std::size_t made = 0;
    int wrong = 0;
    for (int row : usedRows()) {
        for (const Cell& cell : cellsOf(row)) {
            ++made;
            const bool visible = !isHiddenRow(row) && cell.column != kHiddenColumn;
            const std::string why = mismatch(sheet->cellAt({row, cell.column}), cell, visible);
            if (!why.empty() && ++wrong <= 10)
                ADD_FAILURE() << a1(row, cell.column) << ": " << why;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(sheet->cells().size(), made) << "cells the file did not have";
}

} // namespace
