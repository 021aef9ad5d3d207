#include "io_fixture.h"

#include "sheet/cell_text.h"
#include "sheet/clipboard.h"

namespace quillet::sheet::io::test {
namespace {

using quillet::test::u16;
using quillet::test::u8;

// Cells with number formats, and stored column widths and a row height.
constexpr const char* kLookBook = R"py(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws["A1"] = datetime.date(2024, 1, 31); ws["A1"].number_format = "yyyy-mm-dd"
ws["A2"] = 0.25; ws["A2"].number_format = "0.0%"
ws["A3"] = 1234.5; ws["A3"].number_format = "#,##0.00"
ws["A4"] = -5; ws["A4"].number_format = "0;[Red](0)"
ws["A5"] = "x"; ws["A5"].number_format = '"<"@">"'
ws["A6"] = "=A3*2"; ws["A6"].number_format = "#,##0.00"
ws["A7"] = 1.5; ws["A7"].number_format = "[h]:mm"
ws["A8"] = 45322; ws["A8"].number_format = "mm-dd-yy"
ws["B1"] = "wide"; ws["C1"] = "narrow"
ws.column_dimensions["B"].width = 30
ws.column_dimensions["C"].width = 5
ws.row_dimensions[3].height = 40
wb.save(sys.argv[1])
)py";

// What the first seven cells show in either file kind (the eighth is a
// built-in whose look LibreOffice gives its own short date).
const std::vector<std::string> kShown{"2024-01-31", "25.0%",    "1,234.50", "(5)",
                                      "<x>",        "2,469.00", "36:00"};

// Column B 30 characters wide, C 5, row 3 40 points tall.
constexpr double kTall = 40;
using Width = Worksheet::Width;

class CellLookTest : public FileTest {
protected:
    std::filesystem::path lookBook() {
        const auto xlsx = dir / "look.xlsx";
        python(kLookBook, {xlsx.string()});
        return xlsx;
    }

    static std::vector<std::string> shown(const Worksheet& sheet) {
        std::vector<std::string> out;
        for (int r = 1; r <= int(kShown.size()); ++r)
            out.push_back(u8(sheet.displayedText({r, 1})));
        return out;
    }

    // LibreOffice's copy of a file in another format, made headless with a
    // profile of this test's own.
    std::filesystem::path converted(const std::filesystem::path& file, const std::string& to) {
        const auto out = dir / ("by-office-" + file.stem().string());
        std::filesystem::create_directories(out);
        const auto result = quillet::test::runProcess(
            "/usr/bin/soffice",
            {"-env:UserInstallation=file://" + (config.path() / "office").string(), "--headless",
             "--norestore", "--convert-to", to, "--outdir", out.string(), file.string()},
            "");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return out / (file.stem().string() + "." + to);
    }

    // A converted size is LibreOffice's rounding of it: close, not exact.
    static void expectNear(const Worksheet& sheet, const Worksheet& want, const std::string& what) {
        for (int c : {2, 3}) {
            const Width got = sheet.columnWidths().at(c), wanted = want.columnWidths().at(c);
            EXPECT_EQ(got.characters, wanted.characters) << what;
            EXPECT_NEAR(got.value, wanted.value, wanted.value * 0.02) << what << " column " << c;
        }
        EXPECT_NEAR(sheet.rowHeights().at(3), kTall, 0.5) << what;
    }
};

TEST_F(CellLookTest, CellsShowTheirNumberFormatAndKeepTheirValue) {
    const auto book = open(lookBook());
    const Worksheet& sheet = *book->sheets().front().worksheet;
    EXPECT_EQ(shown(sheet), kShown);
    EXPECT_EQ(u8(sheet.displayedText({8, 1})), "1/31/2024");
    EXPECT_EQ(sheet.displayedValue({4, 1}).colour, std::optional<std::uint32_t>(0x0000FF));
    // What the add-in reads and writes, and what a CSV file gets, is the value.
    EXPECT_EQ(u8(sheet::formulaText(*sheet.cellAt({1, 1}))), "45322");
    EXPECT_EQ(u8(sheet::formulaText(*sheet.cellAt({6, 1}))), "=A3*2");
    EXPECT_EQ(u8(sheet.shownText({2, 1})), "0.25");
    // Another program gets the text as shown.
    EXPECT_EQ(sheet::shownTexts(sheet, {1, 1, 2, 1}), (TextRows{{u"2024-01-31"}, {u"25.0%"}}));
    saveWorkbook(*book, dir / "out.csv");
    EXPECT_EQ(readFile(dir / "out.csv").substr(0, 16), "45322,wide,narro");
}

TEST_F(CellLookTest, StoredColumnWidthsAndRowHeightsAreRead) {
    const auto book = open(lookBook());
    const Worksheet& sheet = *book->sheets().front().worksheet;
    EXPECT_EQ(sheet.columnWidths(), (std::map<int, Width>{{2, {30, true}}, {3, {5, true}}}));
    EXPECT_EQ(sheet.rowHeights(), (std::map<int, double>{{3, kTall}}));
}

// The same cells and sizes through LibreOffice's .ods (where widths are
// lengths), and again in each kind after this program saved it: what
// LibreOffice reads from our file is what it wrote, or what it reads from
// the original.
TEST_F(CellLookTest, FormatsAndSizesRoundTripThroughLibreOffice) {
    if (!std::filesystem::exists("/usr/bin/soffice"))
        GTEST_SKIP() << "LibreOffice is not installed (scripts/deps installs libreoffice-calc)";
    const auto xlsx = lookBook();
    const auto ods = converted(xlsx, "ods");
    const auto fromXlsx = open(xlsx);
    const auto fromOds = open(ods);
    Worksheet& inXlsx = *fromXlsx->sheets().front().worksheet;
    Worksheet& inOds = *fromOds->sheets().front().worksheet;
    EXPECT_EQ(shown(inOds), kShown);
    ASSERT_EQ(inOds.columnWidths().count(2), 1u);
    EXPECT_FALSE(inOds.columnWidths().at(2).characters);
    // LibreOffice measures a character by the font it shows: in any unit,
    // B is six times as wide as C.
    EXPECT_NEAR(inOds.columnWidths().at(2).value / inOds.columnWidths().at(3).value, 6, 0.1);
    EXPECT_NEAR(inOds.rowHeights().at(3), kTall, 0.5);

    for (Worksheet* sheet : {&inXlsx, &inOds})
        sheet->writeCells({Area::cell({1, 2})}, u"edited");
    saveWorkbook(*fromXlsx, dir / "saved.xlsx");
    saveWorkbook(*fromOds, dir / "saved.ods");
    for (const auto& [saved, to, want] : {std::tuple{dir / "saved.xlsx", "ods", &inOds},
                                          std::tuple{dir / "saved.ods", "xlsx", &inXlsx}}) {
        const auto back = open(converted(saved, to));
        const Worksheet& sheet = *back->sheets().front().worksheet;
        EXPECT_EQ(u8(sheet.shownText({1, 2})), "edited");
        EXPECT_EQ(shown(sheet), kShown) << saved;
        expectNear(sheet, *want, "LibreOffice's reading of our " + saved.filename().string());
    }
}

} // namespace
} // namespace quillet::sheet::io::test
