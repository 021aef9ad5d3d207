#include <string>

#include "platform/text/utf8.h"
#include "sheet/io/ods.h"
#include "sheet/io/ods_cells.h"
#include "sheet/io/ods_content_edit.h"
#include "sheet/io/xml_stream.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

namespace {

using ods::CellWriter;
using ods::Prefixes;

// ---- a new package -------------------------------------------------------------

constexpr const char* kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
    " office:version=\"1.3\"";

std::string settingsXml(const Workbook& book) {
    auto item = [](const char* name, const char* type, const std::string& value) {
        return std::string("<config:config-item config:name=\"") + name + "\" config:type=\"" +
               type + "\">" + escapeXml(value) + "</config:config-item>";
    };
    std::string tables;
    for (const auto& slot : book.sheets())
        if (slot.worksheet) {
            const CellPos p = slot.worksheet->activeCell();
            // The model counts cells from 1 and the settings from 0, so an active cell in column 3
            // is stored as position 2.
            tables += "<config:config-item-map-entry config:name=\"" +
                      escapeXml(quillet::text::toUtf8(slot.worksheet->name())) + "\">" +
                      item("CursorPositionX", "int", std::to_string(p.column - 1)) +
                      item("CursorPositionY", "int", std::to_string(p.row - 1)) +
                      "</config:config-item-map-entry>";
        }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-settings" +
           std::string(kNamespaces) +
           "><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
           "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>" +
           item("ViewId", "string", "view1") +
           "<config:config-item-map-named config:name=\"Tables\">" + tables +
           "</config:config-item-map-named>" +
           item("ActiveTable", "string", quillet::text::toUtf8(book.activeSlot().name())) +
           "</config:config-item-map-entry></config:config-item-map-indexed>"
           "</config:config-item-set></office:settings></office:document-settings>";
}

std::string newPackage(const Workbook& book) {
    // Left empty on purpose of its fallbacks: table, office and text are the prefixes that
    // kNamespaces binds on the root element.
    Prefixes prefixes;
    std::string tables;
    for (const auto& slot : book.sheets())
        if (slot.worksheet) // a chart sheet has nothing an OpenDocument table could hold
            tables += CellWriter(*slot.worksheet, prefixes).freshTable();
    // Checked before anything is packed, because a package without a table would not hold a usable
    // spreadsheet.
    if (tables.empty())
        throw OdsError("the workbook has no worksheet to save");
    const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<office:document-content" +
                                std::string(kNamespaces) + "><office:body><office:spreadsheet>" +
                                tables +
                                "</office:spreadsheet></office:body></office:document-content>";
    const std::string styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<office:document-styles" +
                               std::string(kNamespaces) + "/>";
    // The manifest has to name the parts put into the package below, apart from the mimetype and
    // the manifest itself. A part added there needs an entry here.
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
        " manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"" +
        std::string(kSpreadsheetMime) +
        "\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"settings.xml\" "
        "manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    // The mimetype comes first and uncompressed, so that the file names its
    // type at a fixed place.
    return newZip({{"mimetype", std::string(kSpreadsheetMime)},
                   {"content.xml", content},
                   {"styles.xml", styles},
                   {"settings.xml", settingsXml(book)},
                   {"META-INF/manifest.xml", manifest}},
                  {"mimetype"});
}

} // namespace

std::string writeOds(Workbook& book) {
    const auto* origin = dynamic_cast<const OdsOrigin*>(book.origin());
    if (!origin)
        return newPackage(book);
    const ZipReader zip(origin->bytes);
    const std::string content = zip.read(origin->contentPart);
    std::optional<std::string> edited;
    try {
        edited = ods::editContent(book, *origin, content);
    } catch (const XmlStreamError& e) {
        throw OdsError("the part content.xml is not well-formed XML (" + std::string(e.what()) +
                       ")");
    }
    if (!edited)
        return origin->bytes;
    return editZip(origin->bytes, {{origin->contentPart, *edited}}, {});
}

} // namespace quillet::sheet::io
