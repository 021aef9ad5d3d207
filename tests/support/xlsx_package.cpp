#include "tests/support/xlsx_package.h"

#include <utility>
#include <vector>

#include "sheet/io/zip_package.h"

namespace quillet::test {

std::string oneSheetPackage(const std::string& sheetXml, const std::string& sheetName,
                            const std::string& sharedStringsXml) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const bool shared = !sharedStringsXml.empty();
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/"
         "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"" +
             type +
             "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
             type + "worksheet+xml\"/>" +
             (shared ? "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + type +
                           "sharedStrings+xml\"/>"
                     : std::string()) +
             "</Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kSpreadsheetNs + "\" xmlns:r=\"" +
                                rel + "\"><sheets><sheet name=\"" + sheetName +
                                "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             (shared ? "<Relationship Id=\"rId2\" Type=\"" + rel +
                           "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                     : std::string()) +
             "</Relationships>"},
    };
    if (shared)
        parts.emplace_back("xl/sharedStrings.xml", sharedStringsXml);
    parts.emplace_back("xl/worksheets/sheet1.xml", sheetXml);
    return sheet::io::newZip(parts);
}

} // namespace quillet::test
