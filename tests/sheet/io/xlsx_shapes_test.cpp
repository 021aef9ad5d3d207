#include "io_fixture.h"

#include <algorithm>

#include "sheet/io/zip_package.h"

namespace quillet::sheet::io::test {
namespace {

using quillet::test::u8;

// Two cells, one of them with a number format, on each of two sheets.
constexpr const char* kPlainBook = R"py(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "First"
ws["A1"] = "plain"; ws["B2"] = 0.5; ws["B2"].number_format = "0.0%"
other = wb.create_sheet("Second"); other["A1"] = "other"
wb.save(sys.argv[1])
)py";

// A sheet whose drawing holds a chart, which this host does not show, and a
// shape another program wrote its own way (default namespace for the
// drawing, a one-cell anchor, two runs and a line break).
constexpr const char* kDrawnBook = R"py(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Data"
ws["A1"] = 1; ws["A2"] = 2; ws["C1"] = "label"
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=2))
ws.add_chart(chart, "E5")
wb.save(sys.argv[1] + ".tmp")
memo = ('<oneCellAnchor xmlns="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"'
        ' xmlns:d="http://schemas.openxmlformats.org/drawingml/2006/main">'
        '<from><col>1</col><colOff>9525</colOff><row>3</row><rowOff>0</rowOff></from>'
        '<ext cx="952500" cy="381000"/>'
        '<sp macro="" textlink=""><nvSpPr><cNvPr id="7" name="Memo"/><cNvSpPr/></nvSpPr>'
        '<spPr><d:prstGeom prst="ellipse"><d:avLst/></d:prstGeom></spPr>'
        '<txBody><d:bodyPr/><d:p><d:r><d:t>call </d:t></d:r><d:r><d:t>back</d:t></d:r>'
        '<d:br/><d:r><d:t>soon</d:t></d:r></d:p></txBody></sp><clientData/></oneCellAnchor>')
with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/drawings/drawing1.xml":
            text = data.decode()
            at = text.rindex("</")
            data = (text[:at] + memo + text[at:]).encode()
        out.writestr(item, data)
)py";

// What LibreOffice's .ods copy of a file holds of each sheet's shapes: one
// line each, "sheet|kind|name|text|end cell", kinds as the .ods names them.
constexpr const char* kOdsShapes = R"py(
import sys, zipfile, xml.etree.ElementTree as ET
ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
      "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read("content.xml"))
def q(prefix, local): return "{%s}%s" % (ns[prefix], local)
for table in root.iter(q("table", "table")):
    for shape in table.iter():
        kind = shape.tag.split("}")[1]
        if kind not in ("custom-shape", "rect", "ellipse") or not shape.tag.startswith("{" + ns["draw"]):
            continue
        text = "/".join("".join(p.itertext()) for p in shape.iter(q("text", "p")))
        print("|".join([table.get(q("table", "name")), kind, shape.get(q("draw", "name"), ""), text,
                        shape.get(q("table", "end-cell-address"), "")]))
)py";

std::string describe(const Shape& shape) {
    const ShapeAnchor& a = shape.anchor();
    const auto corner = [](const ShapeAnchor::Corner& c) {
        return std::to_string(c.cell.row) + "," + std::to_string(c.cell.column) + "+" +
               std::to_string(c.columnOffset) + "," + std::to_string(c.rowOffset);
    };
    return u8(shape.kind()) + " \"" + u8(shape.name()) + "\" " + corner(a.from) + " " +
           (a.to ? "to " + corner(*a.to)
                 : "size " + std::to_string(a.width) + "x" + std::to_string(a.height)) +
           " \"" + u8(shape.text()) + "\"";
}

std::vector<std::string> describeShapes(const Worksheet& sheet) {
    std::vector<std::string> out;
    for (const auto& shape : sheet.shapes())
        out.push_back(describe(*shape));
    return out;
}

class XlsxShapesTest : public FileTest {
protected:
    std::filesystem::path made(const char* script, const std::string& name) {
        const auto path = dir / name;
        python(script, {path.string()});
        return path;
    }

    std::string entry(const std::filesystem::path& package, const std::string& name) {
        const std::string bytes = readFile(package);
        return ZipReader(bytes).read(name);
    }

    // LibreOffice's copy of the file as .ods, made headless with a profile
    // of this test's own; its shapes as kOdsShapes lists them, sorted.
    std::vector<std::string> shapesLibreOfficeSees(const std::filesystem::path& xlsx) {
        const auto out = dir / ("by-office-" + xlsx.stem().string());
        std::filesystem::create_directories(out);
        const auto result = quillet::test::runProcess(
            "/usr/bin/soffice",
            {"-env:UserInstallation=file://" + (config.path() / "office").string(), "--headless",
             "--norestore", "--convert-to", "ods", "--outdir", out.string(), xlsx.string()},
            "");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> lines;
        std::istringstream in(
            python(kOdsShapes, {(out / (xlsx.stem().string() + ".ods")).string()}));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// A new workbook's shapes, each kind of anchor, reopen as they were.
TEST_F(XlsxShapesTest, ShapesOfANewWorkbookReadBackWithNameAnchorAndText) {
    const auto book = app->newWorkbook();
    Worksheet& first = *book->sheets().front().worksheet;
    first.addShape(u"Rectangle", u"first line\nsecond line");
    first.addShape(u"Oval");
    book->addWorksheet(); // no shapes: no drawing
    const auto third = book->addWorksheet();
    third->loadShape(u"Rectangle", u"Note <&> \"here\"",
                     {{{3, 2}, 19050, 9525}, std::nullopt, 1905000, 762000}, u" spaced ");
    const std::vector<std::vector<std::string>> want{
        describeShapes(first), {}, describeShapes(*third)};
    ASSERT_EQ(want[0].size(), 2u);

    saveWorkbook(*book, dir / "shapes.xlsx");
    app->closeWorkbook(book);
    const auto back = open(dir / "shapes.xlsx");
    ASSERT_EQ(back->sheets().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(describeShapes(*back->sheets()[i].worksheet), want[i]) << "sheet " << i + 1;
    EXPECT_EQ(want[0][0],
              "Rectangle \"Rectangle 1\" 2,6+0,0 to 6,8+0,0 \"first line\nsecond line\"");
    EXPECT_FALSE(back->isModified());

    const std::string bytes = readFile(dir / "shapes.xlsx");
    const ZipReader zip(bytes);
    const auto& names = zip.names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("xl/drawings/"); }),
              2);
    // A shape added after reopening is numbered past those the file has.
    EXPECT_EQ(back->sheets().front().worksheet->addShape(u"Oval")->name(), u"Oval 2");
}

// The sheet's part gains its <drawing> where the schema puts it, its
// relationships and the content types name the new drawing, and every
// other part is copied as it was.
TEST_F(XlsxShapesTest, AShapeAddedToAnOpenedFileChangesOnlyWhatRefersToIt) {
    const auto original = made(kPlainBook, "plain.xlsx");
    const auto book = open(original);
    book->sheets().front().worksheet->addShape(u"Rectangle", u"added");
    EXPECT_TRUE(book->isModified());
    const auto saved = dir / "plain-with-shape.xlsx";
    saveWorkbook(*book, saved);
    EXPECT_EQ(changedEntries(original, saved),
              (std::vector<std::string>{"[Content_Types].xml", "+xl/drawings/drawing1.xml",
                                        "+xl/worksheets/_rels/sheet1.xml.rels",
                                        "xl/worksheets/sheet1.xml"}));
    const std::string sheetXml = entry(saved, "xl/worksheets/sheet1.xml");
    const auto drawing = sheetXml.find("<drawing ");
    ASSERT_NE(drawing, std::string::npos) << sheetXml;
    EXPECT_LT(sheetXml.find("<pageMargins"), drawing);
    EXPECT_EQ(entry(saved, "xl/worksheets/_rels/sheet1.xml.rels")
                      .find("Target=\"../drawings/drawing1.xml\"") != std::string::npos,
              true);

    // Saved again unchanged, the drawing is not added twice.
    const auto again = dir / "again.xlsx";
    saveWorkbook(*book, again);
    EXPECT_EQ(changedEntries(saved, again), std::vector<std::string>{});
    app->closeWorkbook(book);
    const auto back = open(again);
    EXPECT_EQ(describeShapes(*back->sheets().front().worksheet),
              std::vector<std::string>{"Rectangle \"Rectangle 1\" 2,6+0,0 to 6,8+0,0 \"added\""});
    EXPECT_EQ(u8(back->sheets().front().worksheet->shownText({1, 1})), "plain");
}

// A drawing this program did not write: its shape is shown, its chart is
// not, and both stay byte for byte until a shape is added beside them.
TEST_F(XlsxShapesTest, AnotherProgramsDrawingIsKeptAndGainsOnlyTheAddedShape) {
    const auto original = made(kDrawnBook, "drawn.xlsx");
    ASSERT_NE(entry(original, "xl/drawings/drawing1.xml").find("graphicFrame"), std::string::npos);
    const auto book = open(original);
    Worksheet& sheet = *book->sheets().front().worksheet;
    EXPECT_EQ(describeShapes(sheet),
              std::vector<std::string>{"Oval \"Memo\" 4,2+9525,0 size 952500x381000 "
                                       "\"call back\nsoon\""});
    sheet.writeCells({Area::cell({1, 3})}, u"edited");
    const auto edited = dir / "edited.xlsx";
    saveWorkbook(*book, edited);
    EXPECT_EQ(changedEntries(original, edited),
              std::vector<std::string>{"xl/worksheets/sheet1.xml"});

    sheet.addShape(u"Rectangle", u"mine");
    const auto added = dir / "added.xlsx";
    saveWorkbook(*book, added);
    EXPECT_EQ(changedEntries(edited, added), std::vector<std::string>{"xl/drawings/drawing1.xml"});
    const std::string drawingAfter = entry(added, "xl/drawings/drawing1.xml");
    EXPECT_NE(drawingAfter.find("graphicFrame"), std::string::npos) << drawingAfter;
    EXPECT_NE(drawingAfter.find("id=\"8\" name=\"Rectangle 1\""), std::string::npos)
        << drawingAfter;
    app->closeWorkbook(book);
    const auto back = open(added);
    const auto shapes = describeShapes(*back->sheets().front().worksheet);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0], describeShapes(*open(original)->sheets().front().worksheet)[0]);
    // The second shape of the sheet: its own block of cells, below the first's.
    EXPECT_EQ(shapes[1], "Rectangle \"Rectangle 1\" 8,6+0,0 to 12,8+0,0 \"mine\"");
}

// LibreOffice opens what we write and sees each shape, by name, with its
// text, where we put it: in a new package and in one we edited. A corner at
// the top left of H6 lies at the bottom right of G5, the cell it names.
TEST_F(XlsxShapesTest, LibreOfficeSeesTheShapesWeWrite) {
    if (!std::filesystem::exists("/usr/bin/soffice"))
        GTEST_SKIP() << "LibreOffice is not installed (scripts/deps installs libreoffice-calc)";
    const auto book = app->newWorkbook();
    book->sheets().front().worksheet->addShape(u"Rectangle", u"two\nlines");
    book->sheets().front().worksheet->addShape(u"Oval");
    saveWorkbook(*book, dir / "new.xlsx");

    const auto drawn = open(made(kDrawnBook, "drawn.xlsx"));
    drawn->sheets().front().worksheet->addShape(u"Rectangle", u"mine");
    saveWorkbook(*drawn, dir / "drawn-added.xlsx");
    const auto plain = open(made(kPlainBook, "plain.xlsx"));
    plain->sheets()[1].worksheet->addShape(u"Rectangle", u"on the second sheet");
    saveWorkbook(*plain, dir / "plain-added.xlsx");

    EXPECT_EQ(shapesLibreOfficeSees(dir / "new.xlsx"),
              (std::vector<std::string>{"Sheet1|custom-shape|Oval 1||Sheet1.G11",
                                        "Sheet1|custom-shape|Rectangle 1|two/lines|Sheet1.G5"}));
    EXPECT_EQ(shapesLibreOfficeSees(dir / "plain-added.xlsx"),
              (std::vector<std::string>{
                  "Second|custom-shape|Rectangle 1|on the second sheet|Second.G5"}));
    const auto drawnSeen = shapesLibreOfficeSees(dir / "drawn-added.xlsx");
    EXPECT_NE(std::find(drawnSeen.begin(), drawnSeen.end(),
                        "Data|custom-shape|Rectangle 1|mine|Data.G11"),
              drawnSeen.end())
        << testing::PrintToString(drawnSeen);
    EXPECT_EQ(std::count_if(
                  drawnSeen.begin(), drawnSeen.end(),
                  [](const std::string& s) { return s.starts_with("Data|custom-shape|Memo|"); }),
              1)
        << testing::PrintToString(drawnSeen);
}

} // namespace
} // namespace quillet::sheet::io::test
