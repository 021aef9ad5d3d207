// One workbook, as .xlsx and as .ods, through both hosts' batch modes in
// every mode: hidden rows and columns, merged areas, formulas, numbers and
// text that looks like something else, selected as several kinds of --range
// and as the default used range. Where both hosts run the add-in on the same
// cells, both files must come out the same, cell for cell.
//
// Both outputs of one kind are read back the same way: an .xlsx directly by
// openpyxl, an .ods first turned into .xlsx by LibreOffice's own command
// line (one office for all of them) and then read by openpyxl.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/config_dir.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using quillet::test::kPython;
using quillet::test::ProcessResult;
using quillet::test::runProcess;
using quillet::test::runWithoutLeakChecks;

// Every text a run may visit is in mixed case, so that each mode changes it.
constexpr char kMakeBook[] = R"py(
import sys, openpyxl
M = 'mIXED cASE. nEXT'
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Main'
ws['A1'] = 'hELLO wORLD'
ws['B1'] = 42
ws['C1'] = 'in hidden cOLUMN'
ws['D1'] = 3.5
ws['E1'] = '=CONCATENATE("mIXED ",A1)'
ws['F1'] = "'quoted"
ws['A2'] = '007'
ws['B2'] = 'TRUE'
ws['C2'] = 7
ws['D2'] = '=LOWER("Mixed Text")'
ws['E2'] = 0.1 + 0.2
ws['F2'] = '=1+1'
ws['A3'] = "mcdonald's dOG. the END"
ws['B3'] = 'in hidden rOW'
ws['D3'] = M
ws['A4'] = '=A1&" x"'
ws['B4'] = M
ws['D4'] = 'sTREET, nO. 5'
ws['E4'] = -1.5e20
# Letters whose full case mappings change a text's length.
ws['F4'] = '\u00df \u01c5 \ufb01 \u00e9COLE'
ws.merge_cells('B4:C4')
ws.row_dimensions[3].hidden = True
ws.column_dimensions['C'].hidden = True

for name in ('Areas', 'Pair'):
    ws = wb.create_sheet(name)
    for r in range(1, 10):
        ws.cell(r, 1, M + ' ' + str(r))
    ws['C3'] = M
    ws.row_dimensions[9].hidden = True
wb['Pair']['B2'] = M

ws = wb.create_sheet('Merged')
for r in range(1, 8):
    for c in 'BCDE':
        ws[c + str(r)] = M + ' ' + c + str(r)
ws['C6'] = '=UPPER("b")'
ws['D6'] = 12
ws.merge_cells('C3:D4')
ws.row_dimensions[5].hidden = True

ws = wb.create_sheet('Block')
for r in range(1, 9):
    for c in 'ABCD':
        ws[c + str(r)] = M + ' ' + c + str(r)
ws['C3'] = None
ws.row_dimensions[7].hidden = True

wb.active = 0
wb.save(sys.argv[1])
)py";

// Each file's cells as "file<TAB>sheet<TAB>cell<TAB>value" (formulas as
// their text, repr() telling '007' from 7), and per sheet a "#layout" line:
// hidden rows, hidden columns, merged areas.
constexpr char kReadBooks[] = R"py(
import sys, openpyxl
from openpyxl.utils import get_column_letter
for f in sys.argv[1:]:
    wb = openpyxl.load_workbook(f)
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    print(f, ws.title, c.coordinate, repr(c.value), sep='\t')
        rows = sorted(r for r, d in ws.row_dimensions.items() if d.hidden)
        cols = sorted({get_column_letter(i) for d in ws.column_dimensions.values() if d.hidden
                       for i in range(d.min or 1, (d.max or d.min or 1) + 1)})
        merged = sorted(str(m) for m in ws.merged_cells.ranges)
        print(f, ws.title, '#layout', repr((rows, cols, merged)), sep='\t')
)py";

// sheet -> cell -> value, of one file.
using Book = std::map<std::string, std::map<std::string, std::string>>;

struct RangeCase {
    const char* range; // nullptr: the default, the active sheet's used range
    const char* sheet;
    // Cells that every mode changes, and cells that none may touch.
    std::vector<const char*> changed;
    std::vector<const char*> kept;
};

const RangeCase kRanges[] = {
    {nullptr,
     "Main",
     {"A1", "B4", "D4", "F4"},
     // Hidden column C and row 3, formulas, numbers, text that looks like a number.
     {"C1", "A3", "B3", "D3", "D2", "A4", "E1", "F2", "A2", "B1", "D1", "C2", "E2", "E4"}},
    {"Areas!A1:A2,A4:A5", "Areas", {"A1", "A2", "A4", "A5"}, {"A3", "A6", "A8", "A9", "C3"}},
    {"Pair!A1,C3", "Pair", {"A1", "C3"}, {"A2", "A3", "A8", "A9", "B2"}},
    // A merged area (C3:D4) and a hidden row (5) inside, a formula and a number.
    {"Merged!C2:D6", "Merged", {"C2", "D2", "C3"}, {"C1", "C5", "D5", "C6", "D6", "C7", "E2"}},
    {"Merged!B2:B3,B5:B6", "Merged", {"B2", "B3", "B6"}, {"B1", "B4", "B5", "B7"}},
    // C3 empty; the sheet's only hidden row, 7, lies outside.
    {"Block!A3:C4",
     "Block",
     {"A3", "B3", "A4", "B4", "C4"},
     {"D3", "D4", "A2", "A5", "C5", "A7", "C7"}},
    // One cell: converted whatever it holds, a formula too.
    {"Main!E1", "Main", {"E1"}, {"A1", "D2", "A4"}},
    // Only merged cells: the active cell alone.
    {"Main!B4:C4", "Main", {"B4"}, {"D4", "F4"}},
};

const char* const kModes[] = {"upper", "proper", "lower", "sentence"};
const char* const kKinds[] = {"xlsx", "ods"};
const char* const kHosts[] = {QUILLET_SHEET_PATH, QUILLET_CALC_PATH};

class WorkbookCrossHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_config.emplace();
        s_dir = s_config->path() / "files";
        fs::create_directories(s_dir);
        const ProcessResult reg = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        const ProcessResult made =
            runProcess(kPython, {"-", (s_dir / "book.xlsx").string()}, kMakeBook);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        office({"--convert-to", "ods", "--outdir", s_dir.string(), (s_dir / "book.xlsx").string()});
        ASSERT_TRUE(fs::exists(s_dir / "book.ods"));
    }
    static void TearDownTestSuite() { s_config.reset(); }

    // LibreOffice's own command line, with the suite's one profile.
    static void office(std::vector<std::string> args) {
        args.insert(args.begin(), {"-env:UserInstallation=file://" + (s_dir / "profile").string(),
                                   "--headless", "--norestore"});
        const ProcessResult r = runProcess(QUILLET_SOFFICE_PATH, args, "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // The .xlsx that openpyxl reads for `file`.
    static fs::path readable(const fs::path& file) {
        return file.extension() == ".xlsx" ? file : s_dir / "readback" / (file.stem() += ".xlsx");
    }

    static std::map<fs::path, Book> readBooks(const std::vector<fs::path>& files) {
        std::vector<std::string> args = {"--convert-to", "xlsx", "--outdir",
                                         (s_dir / "readback").string()};
        for (const fs::path& f : files)
            if (f.extension() == ".ods")
                args.push_back(f.string());
        if (args.size() > 4)
            office(args);
        std::vector<std::string> readArgs = {"-"};
        for (const fs::path& f : files)
            readArgs.push_back(readable(f).string());
        const ProcessResult r = runProcess(kPython, readArgs, kReadBooks);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<fs::path, Book> books;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto a = line.find('\t');
            const auto b = line.find('\t', a + 1);
            const auto c = line.find('\t', b + 1);
            books[line.substr(0, a)][line.substr(a + 1, b - a - 1)][line.substr(b + 1, c - b - 1)] =
                line.substr(c + 1);
        }
        std::map<fs::path, Book> byFile;
        for (const fs::path& f : files)
            byFile[f] = books[readable(f)];
        return byFile;
    }

    static inline std::optional<quillet::test::ConfigDir> s_config;
    static inline fs::path s_dir;
};

std::string hostName(const char* program) {
    return fs::path(program).filename().string();
}

std::optional<std::string> valueAt(const Book& book, const std::string& sheet,
                                   const std::string& cell) {
    const auto s = book.find(sheet);
    if (s == book.end())
        return std::nullopt;
    const auto c = s->second.find(cell);
    if (c == s->second.end())
        return std::nullopt;
    return c->second;
}

TEST_F(WorkbookCrossHostTest, BothHostsConvertTheSameCellsToTheSameTexts) {
    // One run of each program per file kind, mode and --range list: the
    // explicit ranges each on cells of their own, in one list; the default
    // alone.
    struct Run {
        const char* kind;
        const char* mode;
        bool byDefault;
        std::vector<fs::path> outputs; // one per host, as kHosts
    };
    std::vector<Run> runs;
    std::vector<fs::path> files;
    for (const char* kind : kKinds) {
        const fs::path input = s_dir / (std::string("book.") + kind);
        files.push_back(input);
        for (const char* mode : kModes) {
            for (const bool byDefault : {false, true}) {
                Run run{kind, mode, byDefault, {}};
                for (const char* program : kHosts) {
                    const fs::path output = s_dir / (hostName(program) + "-" + mode +
                                                     (byDefault ? "-default." : ".") + kind);
                    std::vector<std::string> args = {"--convert", mode};
                    if (!byDefault)
                        for (const RangeCase& c : kRanges)
                            if (c.range)
                                args.insert(args.end(), {"--range", c.range});
                    args.insert(args.end(), {"-o", output.string(), input.string()});
                    const ProcessResult r = runWithoutLeakChecks(program, args);
                    ASSERT_EQ(r.exitCode, 0) << hostName(program) << " " << mode << " " << kind
                                             << (byDefault ? " default" : "") << ": " << r.err;
                    run.outputs.push_back(output);
                    files.push_back(output);
                }
                runs.push_back(std::move(run));
            }
        }
    }

    const std::map<fs::path, Book> books = readBooks(files);
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.kind) + " " + run.mode +
                     (run.byDefault ? " (default range)" : " (--range list)"));
        const Book& input = books.at(s_dir / (std::string("book.") + run.kind));
        const Book& reference = books.at(run.outputs[0]);
        const Book& calc = books.at(run.outputs[1]);
        ASSERT_FALSE(reference.empty());

        // Cell for cell, every sheet, layout included.
        std::set<std::pair<std::string, std::string>> cells;
        for (const Book* book : {&reference, &calc})
            for (const auto& [sheet, values] : *book)
                for (const auto& entry : values)
                    cells.insert({sheet, entry.first});
        for (const auto& [sheet, cell] : cells)
            EXPECT_EQ(valueAt(reference, sheet, cell), valueAt(calc, sheet, cell))
                << sheet << "!" << cell << ": " << hostName(kHosts[0]) << " vs "
                << hostName(kHosts[1]);

        // And what both agree on is the conversion, not the input kept.
        for (const RangeCase& c : kRanges) {
            if ((c.range == nullptr) != run.byDefault)
                continue;
            SCOPED_TRACE(c.range ? c.range : "the used range");
            for (const Book* output : {&reference, &calc}) {
                for (const char* cell : c.changed) {
                    EXPECT_TRUE(valueAt(input, c.sheet, cell));
                    EXPECT_NE(valueAt(*output, c.sheet, cell), valueAt(input, c.sheet, cell))
                        << c.sheet << "!" << cell << " was not converted";
                }
                for (const char* cell : c.kept)
                    EXPECT_EQ(valueAt(*output, c.sheet, cell), valueAt(input, c.sheet, cell))
                        << c.sheet << "!" << cell << " was touched";
                EXPECT_EQ(valueAt(*output, c.sheet, "#layout"), valueAt(input, c.sheet, "#layout"));
            }
        }
    }
}

} // namespace
