#pragma once

// Inside the .xlsx reader and writer: the package structure both need.

#include <pugixml.hpp>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/io/read_limits.h"
#include "sheet/io/xml_stream.h"
#include "sheet/io/zip_package.h"
#include "sheet/model.h"

namespace quillet::sheet::io {

class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the package a workbook came from looks like, and its bytes.
struct XlsxOrigin final : WorkbookOrigin {
    std::string bytes;
    std::string workbookPart;     // entry names as stored
    std::string workbookRelsPart; // may not exist yet
    std::string contentTypesPart;
    std::optional<std::string> calcChainPart;
    struct SheetPart {
        std::u16string name;
        std::string part; // empty when the relationship names no part in the package
        bool chart = false;
        // The model's layoutVersion() when the sheet was read or saved.
        std::uint64_t layoutVersion = 0;
        // The drawing part its relationships name, as stored; empty when none.
        std::string drawingPart;
        // How many of the model's shapes, from the first, the package holds.
        std::size_t shapesInPackage = 0;
    };
    std::vector<SheetPart> sheets; // as <sheets> lists them
    // Relationship ids and sheet ids taken, so added sheets get new ones.
    std::vector<std::string> relationshipIds;
    unsigned maxSheetId = 0;
};

// Notes each sheet's layout version and shapes, once the model holds the package.
void recordLayout(XlsxOrigin& origin, const Workbook& book);
// Reads the package's structure (not its cells). Throws XlsxError or ZipError.
std::unique_ptr<XlsxOrigin> readOrigin(std::string bytes);
// Opens the package as a new workbook named `name`. Throws XlsxError,
// ZipError or LimitError (a part past the budget, before it is inflated),
// before any workbook is opened.
// `progress` hears the share of the sheets read, 0 to 1.
ComPtr<Workbook> readXlsx(Application& app, std::string bytes, std::u16string name,
                          ReadBudget budget = ReadBudget(),
                          const std::function<void(double)>& progress = {});
// The package to save: the origin edited, or a new one without an origin.
std::string writeXlsx(Workbook& book, const std::function<void(double)>& progress = {});

// A worksheet part (UTF-8, as utf8Part() gives it) edited to hold the
// sheet's changed cells and, when `layout`, its hidden rows and columns,
// merged areas and protection, and with a `drawingId` a <drawing> element
// naming that relationship; everything else stays as it was, byte for byte.
struct SheetEdit {
    std::string text;
    std::optional<DeflatedPart> deflated; // the text, when the edit deflated it as it went
    bool changed = false;                 // cells were written
    bool formulaReplaced = false;         // a cell that had a formula in the file lost it
    bool drawingAdded = false;            // false as well when the part has a <drawing> already
};
// `progress` hears the share of the part done, now and then.
SheetEdit editSheetPart(const std::string& text, const std::string& part, const Worksheet& sheet,
                        bool layout, const std::function<void(double)>& progress = {},
                        std::string_view drawingId = {});
// The same, reading the part from the package as it is inflated and
// deflating the result as it is written (into `deflated`), so that neither
// is ever held whole; `size` is its inflated size, for progress.
SheetEdit editSheetPart(const ZipReader& zip, const std::string& part, const Worksheet& sheet,
                        bool layout, std::size_t size,
                        const std::function<void(double)>& progress = {},
                        std::string_view drawingId = {});
// A cell's value as the children of its <c> element.
void appendValue(std::string& out, const std::string& prefix, const formula::CellContent& content);
// A whole <c> element for a cell that holds something.
void appendCellXml(std::string& out, CellPos p, const formula::CellContent& content);

// ---- drawings -----------------------------------------------------------------

// A shape as a drawing part holds it.
struct DrawnShape {
    std::u16string kind;
    std::u16string name;
    ShapeAnchor anchor;
    std::u16string text;
};
// A new drawing part holding the shapes.
std::string drawingXml(const std::vector<ComPtr<Shape>>& shapes);
// Adds the shapes to a drawing part's tree after what it holds, with ids
// past its own; each anchor declares the namespaces it uses.
void appendShapes(pugi::xml_document& drawing, std::span<const ComPtr<Shape>> shapes);
// The anchored shapes of a drawing part; its pictures, charts, groups and
// connectors are not among them.
std::vector<DrawnShape> readShapes(const pugi::xml_document& drawing);

// ---- shared helpers ---------------------------------------------------------

// A handler that reads one UTF-8 part (utf8Part()) through its own stream,
// knowing where each event's bytes lie.
class PartReader : public XmlHandler {
public:
    // Throws XlsxError naming the part when it is not well-formed XML, or
    // what a handler threw.
    void parse(std::string_view text, const std::string& part);
    // The same, a piece at a time; `last` on the final one.
    void feed(std::string_view piece, bool last, const std::string& part);

protected:
    PartReader() = default;
    ~PartReader() = default;
    // The event in hand takes the bytes [tagBegin(), tagEnd()); the end of
    // an empty element takes none.
    std::size_t tagBegin() const { return std::size_t(m_stream.eventOffset()); }
    std::size_t tagEnd() const { return tagBegin() + m_stream.eventLength(); }
    const std::string& part() const { return *m_part; }

private:
    XmlStream m_stream{*this};
    const std::string* m_part = nullptr;
};

// Hands the part to `feed` in UTF-8: as it is inflated when it is UTF-8
// already (no mark, no other encoding declared), so that it is never held
// whole; converted whole first otherwise. `last` on the final piece.
void feedPart(const ZipReader& zip, const std::string& part,
              const std::function<void(std::string_view piece, bool last)>& feed);

// "x:row" as written.
std::string qualifiedName(const XmlName& name);
// An attribute without a namespace ("r", "t"); empty, `found` false, when absent.
std::string_view attributeOf(const std::vector<XmlAttribute>& attributes, std::string_view local,
                             bool* found = nullptr);

// The element's name without its namespace prefix.
std::string_view localName(const pugi::xml_node& node);
// First child element with that local name; empty when none.
pugi::xml_node childElement(const pugi::xml_node& node, std::string_view local);
// Child elements with that local name.
std::vector<pugi::xml_node> childElements(const pugi::xml_node& node, std::string_view local);
// An attribute by local name ("r:id" is found as "id"); empty when none.
pugi::xml_attribute attributeNamed(const pugi::xml_node& node, std::string_view local);

// pugixml flags that keep a part as written: whitespace-only text included.
inline constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata | pugi::parse_doctype;
// Throws XlsxError naming the part when it is not well-formed XML.
void parsePart(pugi::xml_document& doc, const std::string& text, const std::string& part);
std::string serialize(const pugi::xml_document& doc);

// "B12"; nullopt for anything else.
std::optional<CellPos> parseCellName(std::string_view text);
std::string cellName(CellPos p);
// The same, appended.
void appendCellName(std::string& out, CellPos p);
// "A1:B2" or "C3"; nullopt for anything else.
std::optional<Area> parseAreaName(std::string_view text);
std::string areaName(const Area& a);

// The part a relationship target names, from the part holding it.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);
// The relative target that names `targetPart` from `sourcePart`: what
// resolveTarget() turns back into it.
std::string relativeTarget(std::string_view sourcePart, std::string_view targetPart);
// Relationship type's last path segment: "worksheet", "sharedStrings".
std::string_view relationshipKind(std::string_view type);

struct Relationship {
    std::string id;
    std::string kind;
    std::string target; // resolved part name, or as written when external
    bool external = false;
};
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string relsPartOf(std::string_view part);

} // namespace quillet::sheet::io
