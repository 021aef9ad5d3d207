// Text that is not UTF-8 inside a spreadsheet is refused, as the CSV reader
// refuses it, naming the part and the byte, rather than read as U+FFFD.

#include <string>
#include <vector>

#include "tests/sheet/io/io_fixture.h"

namespace quillet::sheet::io::test {
namespace {

// Writes a small package (sys.argv[1]) whose part sys.argv[2] has its first
// "é" (UTF-8) replaced by the lone ISO-8859-1 byte, and prints that byte's
// offset in the part as stored.
constexpr const char* kLatin1Inside = R"py(
import sys, zipfile
path, part = sys.argv[1], sys.argv[2]
if path.endswith(".xlsx"):
    import xlsxwriter
    wb = xlsxwriter.Workbook(path); ws = wb.add_worksheet("Données")
    ws.write("A1", "héllo"); ws.write_formula("B1", '=LEN("é")', None, 1)
    wb.close()
else:
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", '<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
            ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
            ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
            '<office:spreadsheet><table:table table:name="S"><table:table-row>'
            '<table:table-cell office:value-type="string"><text:p>héllo</text:p>'
            '</table:table-cell></table:table-row></table:table></office:spreadsheet>'
            '</office:body></office:document-content>')
src = zipfile.ZipFile(path); entries = [(i, src.read(i.filename)) for i in src.infolist()]
src.close()
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
    for info, data in entries:
        if info.filename == part:
            at = data.index("é".encode()); data = data[:at] + b"\xe9" + data[at + 2:]
            print(at)
        dst.writestr(info, data)
)py";

class SheetEncoding : public FileTest {};

TEST_F(SheetEncoding, TextThatIsNotUtf8IsRefusedNamingThePartAndTheByte) {
    struct Case {
        std::string file;
        std::string part;
    };
    const std::vector<Case> cases = {
        {"shared.xlsx", "xl/sharedStrings.xml"},
        {"formula.xlsx", "xl/worksheets/sheet1.xml"},
        {"names.xlsx", "xl/workbook.xml"},
        {"content.ods", "content.xml"},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.file;
        std::string offset = python(kLatin1Inside, {path.string(), c.part});
        while (!offset.empty() && (offset.back() == '\n' || offset.back() == '\r'))
            offset.pop_back();
        ASSERT_FALSE(offset.empty()) << c.file;
        const std::size_t before = app->workbooks().size();
        EXPECT_EQ(fileError([&] { open(path); }),
                  "Cannot open \"" + path.string() + "\": the part " + c.part +
                      " holds text that is not UTF-8 (at byte " + offset + ").")
            << c.file;
        EXPECT_EQ(app->workbooks().size(), before) << c.file;
    }
}

} // namespace
} // namespace quillet::sheet::io::test
