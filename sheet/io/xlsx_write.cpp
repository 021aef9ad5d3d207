#include <algorithm>
#include <charconv>

#include "cells/ascii.h"
#include "cells/typed.h"
#include "platform/text/utf8.h"
#include "sheet/io/formula_file.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_encoding.h"
#include "sheet/io/xml_stream.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

namespace {

using formula::CellContent;
using Kind = formula::CellContent::Kind;

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Namespace of the r:id attributes inside workbook and chart sheet parts. The .rels parts
// themselves use kPackageRelNs; the two are not interchangeable, though the URIs look alike.
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";
// Ends in a slash because the kind of relationship is appended to it: "worksheet" gives
// ".../relationships/worksheet".
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kChartsheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
constexpr const char* kDrawingType = "application/vnd.openxmlformats-officedocument.drawing+xml";

// The namespace prefix of an element's name with its colon, or an empty string: "x:workbook" gives
// "x:". Because the colon is included, callers can put the result straight in front of a local
// name, and a new element lands in the same namespace as its parent whether or not the file uses
// prefixes.
std::string prefixOf(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Inserts a child element where the schema's order wants it: after the
// last present sibling named in `after`, else first.
pugi::xml_node insertOrdered(pugi::xml_node parent, const std::string& name,
                             std::initializer_list<std::string_view> after) {
    // The scan runs through the children to the end and keeps the last match, so the order of
    // names within `after` does not matter. Comparison is by local name, so prefixed files work
    // too.
    pugi::xml_node last;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element &&
            std::find(after.begin(), after.end(), localName(child)) != after.end())
            last = child;
    return last ? parent.insert_child_after(name.c_str(), last)
                : parent.prepend_child(name.c_str());
}

// ---- a new package ----------------------------------------------------------

// Builds a new part as a tree; pugixml escapes every text and attribute.
class NewPart {
public:
    // The root in the namespace `ns`, when one is given.
    NewPart(const char* root, const char* ns) {
        // The declaration has to be the first node of the document, so it is appended before the
        // root.
        pugi::xml_node declaration = m_doc.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        declaration.append_attribute("standalone") = "yes";
        m_root = m_doc.append_child(root);
        if (ns)
            m_root.append_attribute("xmlns") = ns;
    }

    pugi::xml_node root() const { return m_root; }
    std::string text() const { return serialize(m_doc); }

private:
    pugi::xml_document m_doc;
    // A handle into m_doc's tree, not a node of its own, so it is usable as long as this object
    // lives.
    pugi::xml_node m_root;
};

using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

// Appends a child and returns it, which lets calls nest: add(add(root, "fonts"), "font") creates
// both levels and yields the inner one. Children come out in call order, and the spreadsheet
// schema fixes the order of most elements, so the sequence of add calls in the functions below
// matters.
pugi::xml_node add(pugi::xml_node parent, const char* name, Attributes attributes = {}) {
    pugi::xml_node node = parent.append_child(name);
    for (const auto& [attribute, value] : attributes)
        node.append_attribute(attribute) = value.c_str();
    return node;
}

struct Relationship {
    std::string id;
    std::string type; // the last part of kRelType's URI: "worksheet"
    std::string target;
};

// Ids are written as given; the caller keeps them unique within the list and equal to the r:id
// values that refer to them. An empty list yields a bare root, which addSheet uses as the starting
// text for a workbook relationships part that does not exist yet.
std::string relationshipsXml(const std::vector<Relationship>& relationships) {
    NewPart part("Relationships", kPackageRelNs);
    for (const Relationship& r : relationships)
        add(part.root(), "Relationship",
            {{"Id", r.id}, {"Type", kRelType + r.type}, {"Target", r.target}});
    return part.text();
}

// The rows are written by the cell writer the part editor shares, straight
// into the text where this instruction stands: a sheet of a million cells
// never becomes a tree.
constexpr const char* kRowsHere = "quillet-rows";

// Merges two ascending sequences, the cells by row and the hidden rows, into one ascending run of
// row elements. A hidden row without cells still gets an empty element, since the hidden flag has
// nowhere else to go. With cells in rows 2 and 5 and rows 3 and 5 hidden, the output is row 2, an
// empty hidden row 3, then row 5 with its cells and the hidden flag.
void appendRows(std::string& x, const Worksheet& sheet) {
    const auto& hiddenRows = sheet.hiddenRows();
    auto cell = sheet.cells().begin();
    auto hidden = hiddenRows.begin();
    while (cell != sheet.cells().end() || hidden != hiddenRows.end()) {
        // When the cells have run out, kMaxRow + 1 stands in as a row beyond the sheet, so the
        // minimum below picks the next hidden row. The loop condition guarantees that at least one
        // sequence still has an entry.
        int r = cell != sheet.cells().end() ? cell->first.row : kMaxRow + 1;
        if (hidden != hiddenRows.end())
            r = std::min(r, *hidden);
        x += "<row r=\"" + std::to_string(r) + "\"";
        if (hiddenRows.count(r))
            x += " hidden=\"1\"";
        x += ">";
        for (; cell != sheet.cells().end() && cell->first.row == r; ++cell)
            appendCellXml(x, cell->first, cell->second);
        x += "</row>";
        // Steps past the row just written. Without this a row that is both hidden and filled would
        // be written twice.
        while (hidden != hiddenRows.end() && *hidden <= r)
            ++hidden;
    }
}

// With a `drawingId`, the sheet refers to its drawing through that relationship.
std::string worksheetXml(const Worksheet& sheet, bool selected, const std::string& drawingId = {}) {
    NewPart part("worksheet", kMainNs);
    pugi::xml_node root = part.root();
    root.append_attribute("xmlns:r") = kRelNs;
    add(root, "dimension", {{"ref", areaName(sheet.usedArea())}});
    pugi::xml_node view = add(add(root, "sheetViews"), "sheetView", {{"workbookViewId", "0"}});
    if (selected)
        view.append_attribute("tabSelected") = "1";
    std::string sqref;
    for (const Area& a : sheet.selection())
        sqref += (sqref.empty() ? "" : " ") + areaName(a);
    add(view, "selection", {{"activeCell", cellName(sheet.activeCell())}, {"sqref", sqref}});
    add(root, "sheetFormatPr", {{"defaultRowHeight", "15"}});
    const auto& hiddenColumns = sheet.hiddenColumns();
    if (!hiddenColumns.empty()) {
        pugi::xml_node cols = add(root, "cols");
        for (auto it = hiddenColumns.begin(); it != hiddenColumns.end();) {
            int first = *it, last = *it;
            while (++it != hiddenColumns.end() && *it == last + 1)
                last = *it;
            add(cols, "col",
                {{"min", std::to_string(first)},
                 {"max", std::to_string(last)},
                 {"width", "9.140625"},
                 {"hidden", "1"}});
        }
    }
    add(root, "sheetData").append_child(pugi::node_pi).set_name(kRowsHere);
    if (sheet.isProtected())
        add(root, "sheetProtection", {{"sheet", "1"}, {"objects", "1"}, {"scenarios", "1"}});
    if (!sheet.mergedAreas().empty()) {
        pugi::xml_node merges =
            add(root, "mergeCells", {{"count", std::to_string(sheet.mergedAreas().size())}});
        for (const Area& a : sheet.mergedAreas())
            add(merges, "mergeCell", {{"ref", areaName(a)}});
    }
    add(root, "pageMargins",
        {{"left", "0.7"},
         {"right", "0.7"},
         {"top", "0.75"},
         {"bottom", "0.75"},
         {"header", "0.3"},
         {"footer", "0.3"}});
    if (!drawingId.empty())
        add(root, "drawing", {{"r:id", drawingId}});
    const std::string skeleton = part.text();
    const std::string marker = std::string("<?") + kRowsHere + "?>";
    const std::size_t at = skeleton.find(marker);
    std::string x = skeleton.substr(0, at);
    appendRows(x, sheet);
    x.append(skeleton, at + marker.size());
    return x;
}

// A chart sheet this host made has no chart yet: an empty drawing.
std::string chartsheetXml(bool isProtected, bool selected) {
    NewPart part("chartsheet", kMainNs);
    pugi::xml_node root = part.root();
    root.append_attribute("xmlns:r") = kRelNs;
    pugi::xml_node view = add(add(root, "sheetViews"), "sheetView", {{"workbookViewId", "0"}});
    if (selected)
        view.append_attribute("tabSelected") = "1";
    // Chart sheets mark protection with the "content" attribute, where worksheets use "sheet".
    if (isProtected)
        add(root, "sheetProtection", {{"content", "1"}});
    // The id has to equal the one chartsheetRelsXml writes, as this is how the reader gets from
    // the chart sheet to its drawing part.
    add(root, "drawing", {{"r:id", "rId1"}});
    return part.text();
}

std::string chartsheetRelsXml(const std::string& drawingTarget) {
    return relationshipsXml({{"rId1", "drawing", drawingTarget}});
}

// One font, the two fills every reader expects, one border and the Normal
// style: what a cell with no formatting of its own refers to.
std::string stylesXml() {
    NewPart part("styleSheet", kMainNs);
    pugi::xml_node root = part.root();
    pugi::xml_node font = add(add(root, "fonts", {{"count", "1"}}), "font");
    add(font, "sz", {{"val", "11"}});
    add(font, "name", {{"val", "Calibri"}});
    add(font, "family", {{"val", "2"}});
    pugi::xml_node fills = add(root, "fills", {{"count", "2"}});
    add(add(fills, "fill"), "patternFill", {{"patternType", "none"}});
    add(add(fills, "fill"), "patternFill", {{"patternType", "gray125"}});
    pugi::xml_node border = add(add(root, "borders", {{"count", "1"}}), "border");
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"})
        add(border, side);
    add(add(root, "cellStyleXfs", {{"count", "1"}}), "xf",
        {{"numFmtId", "0"}, {"fontId", "0"}, {"fillId", "0"}, {"borderId", "0"}});
    add(add(root, "cellXfs", {{"count", "1"}}), "xf",
        {{"numFmtId", "0"}, {"fontId", "0"}, {"fillId", "0"}, {"borderId", "0"}, {"xfId", "0"}});
    add(add(root, "cellStyles", {{"count", "1"}}), "cellStyle",
        {{"name", "Normal"}, {"xfId", "0"}, {"builtinId", "0"}});
    return part.text();
}

bool hasFormula(const Worksheet& sheet) {
    return std::any_of(sheet.cells().begin(), sheet.cells().end(),
                       [](const auto& e) { return e.second.kind() == Kind::Formula; });
}

std::string newPackage(Workbook& book) {
    std::vector<std::pair<std::string, std::string>> sheetParts;
    NewPart types("Types", kContentTypesNs);
    add(types.root(), "Default",
        {{"Extension", "rels"},
         {"ContentType", "application/vnd.openxmlformats-package.relationships+xml"}});
    add(types.root(), "Default", {{"Extension", "xml"}, {"ContentType", "application/xml"}});
    const auto override = [&](const std::string& part, const char* type) {
        add(types.root(), "Override", {{"PartName", "/" + part}, {"ContentType", type}});
    };
    override("xl/workbook.xml",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    override("xl/styles.xml",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");

    std::size_t active = 0;
    for (std::size_t i = 0; i < book.sheets().size(); ++i)
        if (&book.sheets()[i] == &book.activeSlot())
            active = i;
    NewPart workbook("workbook", kMainNs);
    workbook.root().append_attribute("xmlns:r") = kRelNs;
    add(add(workbook.root(), "bookViews"), "workbookView", {{"activeTab", std::to_string(active)}});
    pugi::xml_node sheets = add(workbook.root(), "sheets");
    std::vector<Relationship> rels;
    bool formulas = false;
    int worksheets = 0, charts = 0, drawings = 0;
    // A drawing part of its own for the sheet `sheetPart`, named by the
    // sheet's relationship rId1.
    const auto addDrawing = [&](const std::string& sheetPart, const std::string& xml) {
        const std::string drawing = "xl/drawings/drawing" + std::to_string(++drawings) + ".xml";
        sheetParts.emplace_back(
            relsPartOf(sheetPart),
            relationshipsXml({{"rId1", "drawing", relativeTarget(sheetPart, drawing)}}));
        sheetParts.emplace_back(drawing, xml);
        override(drawing, kDrawingType);
    };
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
        const auto& slot = book.sheets()[i];
        const std::string id = "rId" + std::to_string(i + 1);
        std::string target;
        if (slot.worksheet) {
            target = "worksheets/sheet" + std::to_string(++worksheets) + ".xml";
            const auto& shapes = slot.worksheet->shapes();
            sheetParts.emplace_back("xl/" + target, worksheetXml(*slot.worksheet, i == active,
                                                                 shapes.empty() ? "" : "rId1"));
            override("xl/" + target, kWorksheetType);
            if (!shapes.empty())
                addDrawing("xl/" + target, drawingXml(shapes));
            rels.push_back({id, "worksheet", target});
            formulas = formulas || hasFormula(*slot.worksheet);
        } else {
            const std::string n = std::to_string(++charts);
            target = "chartsheets/sheet" + n + ".xml";
            sheetParts.emplace_back("xl/" + target,
                                    chartsheetXml(slot.chart->ProtectContents(), i == active));
            override("xl/" + target, kChartsheetType);
            addDrawing("xl/" + target, drawingXml({}));
            rels.push_back({id, "chartsheet", target});
        }
        add(sheets, "sheet",
            {{"name", quillet::text::toUtf8(slot.name())},
             {"sheetId", std::to_string(i + 1)},
             {"r:id", id}});
    }
    if (formulas)
        add(workbook.root(), "calcPr", {{"fullCalcOnLoad", "1"}});
    rels.push_back({"rId" + std::to_string(book.sheets().size() + 1), "styles", "styles.xml"});

    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", types.text());
    parts.emplace_back("_rels/.rels",
                       relationshipsXml({{"rId1", "officeDocument", "xl/workbook.xml"}}));
    parts.emplace_back("xl/workbook.xml", workbook.text());
    parts.emplace_back("xl/_rels/workbook.xml.rels", relationshipsXml(rels));
    parts.emplace_back("xl/styles.xml", stylesXml());
    for (auto& p : sheetParts)
        parts.push_back(std::move(p));
    return newZip(parts);
}

// ---- editing the package it came from ---------------------------------------

class PackageEditor {
public:
    PackageEditor(Workbook& book, const XlsxOrigin& origin,
                  const std::function<void(double)>& progress)
        : m_book(book), m_origin(origin), m_progress(progress), m_zip(origin.bytes) {}

    std::string run() {
        bool anyFormula = false;
        bool cellsChanged = false;
        bool formulaReplaced = false;
        for (std::size_t i = 0; i < m_book.sheets().size(); ++i) {
            const auto& slot = m_book.sheets()[i];
            const XlsxOrigin::SheetPart* part = partOf(slot.name(), bool(slot.chart));
            if (!part) {
                addSheet(slot);
                if (slot.worksheet && !slot.worksheet->cells().empty())
                    cellsChanged = true;
                anyFormula = anyFormula || (slot.worksheet && hasFormula(*slot.worksheet));
                continue;
            }
            if (!slot.worksheet)
                continue;
            const Worksheet& sheet = *slot.worksheet;
            anyFormula = anyFormula || hasFormula(sheet);
            const bool layout = sheet.layoutVersion() != part->layoutVersion;
            const std::string drawingId = writeNewShapes(*part, sheet);
            if (sheet.changedCells().empty() && !layout && drawingId.empty())
                continue;
            // Editing the sheets is the first half of the work, packing them the second.
            const double done = double(i), count = double(m_book.sheets().size());
            // Bounded by what the part says it inflates to: the room reserved
            // for the edit must not follow a lying header past the read limits.
            const std::size_t size = std::size_t(
                std::min<std::uint64_t>(m_zip.inflatedSize(part->part), std::uint64_t(1) << 30));
            SheetEdit edit = editSheetPart(
                m_zip, part->part, sheet, layout, size,
                [&](double share) {
                    if (m_progress)
                        m_progress((done + share) / count / 2);
                },
                drawingId);
            if (!drawingId.empty() && !edit.drawingAdded)
                throw XlsxError("the sheet \"" + quillet::text::toUtf8(slot.name()) +
                                "\" refers to a drawing the package does not have");
            cellsChanged = cellsChanged || edit.changed;
            formulaReplaced = formulaReplaced || edit.formulaReplaced;
            m_deflated.insert_or_assign(part->part, std::move(*edit.deflated));
            if (edit.changed)
                followTables(part->part, sheet);
        }
        if (cellsChanged && anyFormula)
            askForRecalculation();
        if (formulaReplaced && m_origin.calcChainPart)
            dropCalcChain();
        for (auto& [name, doc] : m_docs)
            m_replace[name] = serialize(*doc);
        return editZip(
            m_origin.bytes, m_replace, m_remove,
            [&](double share) {
                if (m_progress)
                    m_progress(0.5 + share / 2);
            },
            m_deflated);
    }

private:
    // Finds the original part of a sheet by kind and name, ignoring ASCII case. Entries without a
    // part name are passed over. A null result makes run() add the sheet as a new one. The pointer
    // leads into m_origin.
    const XlsxOrigin::SheetPart* partOf(const std::u16string& name, bool chart) const {
        for (const auto& p : m_origin.sheets)
            if (p.chart == chart && !p.part.empty() &&
                formula::equalsIgnoringAsciiCase(p.name, name))
                return &p;
        return nullptr;
    }

    // A part to edit, parsed once; a missing one starts as `empty`.
    pugi::xml_document& doc(const std::string& part, const std::string& empty = {}) {
        auto it = m_docs.find(part);
        if (it != m_docs.end())
            return *it->second;
        auto doc = std::make_unique<pugi::xml_document>();
        if (m_zip.find(part))
            parsePart(*doc, m_zip.read(part), part);
        else if (!empty.empty())
            parsePart(*doc, empty, part);
        else
            throw XlsxError("the package has no part " + part);
        return *m_docs.emplace(part, std::move(doc)).first->second;
    }

    // Looks at the original zip and at the parts this run has produced so far, so two sheets added
    // in one run do not receive the same name.
    bool taken(const std::string& part) const {
        return m_zip.find(part) || m_replace.count(part) || m_deflated.count(part) ||
               m_docs.count(part);
    }

    // Tries numbers from 1 upwards and returns the first unused name: with sheet1.xml and
    // sheet2.xml present the result is sheet3.xml. The name is not reserved, so the caller has to
    // store the part before asking again with the same stem.
    std::string freePart(const std::string& stem) const {
        for (int n = 1;; ++n) {
            std::string name = stem + std::to_string(n) + ".xml";
            if (!taken(name))
                return name;
        }
    }

    std::string freeRelationshipId() {
        for (;;) {
            // The counter is a member so that ids handed out earlier in the run are not repeated;
            // they are not added to the origin's list. If the file uses rId1 and rId2, the first
            // call gives rId3 and the next rId4.
            std::string id = "rId" + std::to_string(++m_nextId);
            if (std::find(m_origin.relationshipIds.begin(), m_origin.relationshipIds.end(), id) ==
                m_origin.relationshipIds.end())
                return id;
        }
    }

    // Relative to the workbook part's folder, as relationships are written.
    std::string relativeToWorkbook(const std::string& part) const {
        const auto slash = m_origin.workbookPart.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : m_origin.workbookPart.substr(0, slash + 1);
        // With the workbook at xl/workbook.xml, "xl/worksheets/sheet4.xml" becomes
        // "worksheets/sheet4.xml". A part outside that folder is written as an absolute name with
        // a leading slash. For a workbook at the package root the folder is empty and the name
        // passes through unchanged.
        return part.starts_with(folder) ? part.substr(folder.size()) : "/" + part;
    }

    void addOverride(const std::string& part, const char* type) {
        pugi::xml_node root = doc(m_origin.contentTypesPart).document_element();
        pugi::xml_node o = root.append_child((prefixOf(root) + "Override").c_str());
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type;
    }

    // Shapes the model gained after the file was read go into the sheet's
    // drawing, which keeps what it had; a sheet without one gets a new
    // drawing, and the id of the relationship its part must now name.
    std::string writeNewShapes(const XlsxOrigin::SheetPart& part, const Worksheet& sheet) {
        const auto& shapes = sheet.shapes();
        if (shapes.size() <= part.shapesInPackage)
            return {};
        const std::span<const ComPtr<Shape>> added(
            shapes.begin() + std::ptrdiff_t(part.shapesInPackage), shapes.end());
        if (!part.drawingPart.empty()) {
            appendShapes(doc(part.drawingPart), added);
            return {};
        }
        const std::string drawing = freePart("xl/drawings/drawing");
        m_replace[drawing] = drawingXml({added.begin(), added.end()});
        addOverride(drawing, kDrawingType);
        const std::string relsPart = storedName(relsPartOf(part.part));
        pugi::xml_node rels = doc(relsPart, relationshipsXml({})).document_element();
        std::set<std::string> ids;
        for (const pugi::xml_node& r : childElements(rels, "Relationship"))
            ids.insert(r.attribute("Id").value());
        std::string id;
        for (int n = 1; id.empty() || ids.count(id); ++n)
            id = "rId" + std::to_string(n);
        pugi::xml_node r = rels.append_child((prefixOf(rels) + "Relationship").c_str());
        r.append_attribute("Id") = id.c_str();
        r.append_attribute("Type") = (std::string(kRelType) + "drawing").c_str();
        r.append_attribute("Target") = relativeTarget(part.part, drawing).c_str();
        return id;
    }

    // Part names match without regard to case: an edit replaces the entry as stored.
    std::string storedName(const std::string& part) const {
        return m_zip.find(part).value_or(part);
    }

    // A sheet the model gained after the file was read.
    void addSheet(const Workbook::SheetSlot& slot) {
        std::string part;
        const char* type;
        if (slot.worksheet) {
            part = freePart("xl/worksheets/sheet");
            const auto& shapes = slot.worksheet->shapes();
            m_replace[part] = worksheetXml(*slot.worksheet, false, shapes.empty() ? "" : "rId1");
            if (!shapes.empty()) {
                const std::string drawing = freePart("xl/drawings/drawing");
                m_replace[relsPartOf(part)] =
                    relationshipsXml({{"rId1", "drawing", relativeTarget(part, drawing)}});
                m_replace[drawing] = drawingXml(shapes);
                addOverride(drawing, kDrawingType);
            }
            type = kWorksheetType;
        } else {
            part = freePart("xl/chartsheets/sheet");
            const std::string drawing = freePart("xl/drawings/drawing");
            m_replace[part] = chartsheetXml(slot.chart->ProtectContents(), false);
            m_replace[relsPartOf(part)] =
                chartsheetRelsXml("../drawings/" + drawing.substr(drawing.rfind('/') + 1));
            m_replace[drawing] = drawingXml({});
            addOverride(drawing, kDrawingType);
            type = kChartsheetType;
        }
        addOverride(part, type);
        const std::string id = freeRelationshipId();
        pugi::xml_node rels =
            doc(m_origin.workbookRelsPart, relationshipsXml({})).document_element();
        pugi::xml_node r = rels.append_child((prefixOf(rels) + "Relationship").c_str());
        r.append_attribute("Id") = id.c_str();
        r.append_attribute("Type") =
            (std::string(kRelType) + (slot.worksheet ? "worksheet" : "chartsheet")).c_str();
        r.append_attribute("Target") = relativeToWorkbook(part).c_str();

        pugi::xml_node root = doc(m_origin.workbookPart).document_element();
        pugi::xml_node sheets = childElement(root, "sheets");
        if (!sheets)
            throw XlsxError("the workbook part lists no sheets");
        pugi::xml_node sheet = sheets.append_child((prefixOf(root) + "sheet").c_str());
        sheet.append_attribute("name") = quillet::text::toUtf8(slot.name()).c_str();
        sheet.append_attribute("sheetId") = m_origin.maxSheetId + (++m_addedSheets);
        // The relationships prefix the workbook already declares, else our own.
        std::string relPrefix;
        for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
            if (std::string_view(a.name()).starts_with("xmlns:") &&
                std::string_view(a.value()) == kRelNs)
                relPrefix = std::string(a.name()).substr(6);
        if (relPrefix.empty()) {
            relPrefix = "qr";
            root.append_attribute("xmlns:qr") = kRelNs;
        }
        sheet.append_attribute((relPrefix + ":id").c_str()) = id.c_str();
    }

    // A table's column names are its header cells' text, and a totals label
    // the text of its totals cell: readers repair (drop) a table where they
    // disagree, so they follow the cells.
    void followTables(const std::string& sheetPart, const Worksheet& sheet) {
        const auto rels = m_zip.find(relsPartOf(sheetPart));
        if (!rels)
            return;
        pugi::xml_document relsDoc;
        parsePart(relsDoc, m_zip.read(*rels), *rels);
        for (const pugi::xml_node& r : childElements(relsDoc.document_element(), "Relationship")) {
            if (relationshipKind(r.attribute("Type").value()) != "table" ||
                std::string_view(r.attribute("TargetMode").value()) == "External")
                continue;
            // Targets are relative to the sheet part, not to its .rels part, hence sheetPart as
            // the base.
            const auto table = m_zip.find(resolveTarget(sheetPart, r.attribute("Target").value()));
            if (table)
                followTable(*table, sheet);
        }
    }

    void followTable(const std::string& tablePart, const Worksheet& sheet) {
        pugi::xml_document& table = doc(tablePart);
        const pugi::xml_node root = table.document_element();
        const auto area = parseAreaName(root.attribute("ref").value());
        if (!area)
            return;
        // The defaults are those of the file format: a table that omits these attributes has one
        // header row and no totals row.
        const int headerRows = root.attribute("headerRowCount").as_int(1);
        const int totalsRows = root.attribute("totalsRowCount").as_int(0);
        const std::vector<pugi::xml_node> columns =
            childElements(childElement(root, "tableColumns"), "tableColumn");
        auto follow = [&](int row, bool header) {
            const auto& changed = sheet.changedCells();
            // Changed cells are ordered by row and then by column, so this visits just the table's
            // stretch of one row instead of the whole set.
            for (auto it = changed.lower_bound({row, area->left});
                 it != changed.end() && it->row == row && it->column <= area->right; ++it) {
                // Table columns are listed from left to right, so the offset from the table's left
                // edge is the index. In a table starting at column 2, a change in column 4 belongs
                // to columns[2], the third entry.
                const std::size_t index = std::size_t(it->column - area->left);
                if (index >= columns.size())
                    continue;
                pugi::xml_node column = columns[index];
                const std::string text = quillet::text::toUtf8(sheet.shownText(*it));
                if (header) {
                    // A column with a totalsRowFunction and no label shows a computed result in
                    // its totals cell, so no label is created for it. In the remaining columns a
                    // label is written if the cell holds plain text; numbers and formulas leave
                    // the attribute alone.
                    column.attribute("name").set_value(text.c_str());
                } else if (column.attribute("totalsRowLabel") ||
                           !column.attribute("totalsRowFunction")) {
                    const CellContent* content = sheet.cellAt(*it);
                    if (content && content->kind() == Kind::Text) {
                        if (!column.attribute("totalsRowLabel"))
                            column.append_attribute("totalsRowLabel");
                        column.attribute("totalsRowLabel").set_value(text.c_str());
                    }
                }
            }
        };
        if (headerRows > 0)
            follow(area->top, true);
        if (totalsRows > 0)
            follow(area->bottom, false);
    }

    // Cached values of formulas may now be stale; the reader recalculates.
    void askForRecalculation() {
        pugi::xml_node root = doc(m_origin.workbookPart).document_element();
        pugi::xml_node calcPr = childElement(root, "calcPr");
        if (!calcPr)
            calcPr = insertOrdered(root, prefixOf(root) + "calcPr",
                                   {"fileVersion", "fileSharing", "workbookPr",
                                    "workbookProtection", "bookViews", "sheets", "functionGroups",
                                    "externalReferences", "definedNames"});
        if (pugi::xml_attribute a = calcPr.attribute("fullCalcOnLoad"))
            a.set_value("1");
        else
            calcPr.append_attribute("fullCalcOnLoad") = "1";
    }

    // The calculation chain lists formula cells; one that lost its formula
    // would make the file damaged in a reader's eyes. It is only a cache.
    void dropCalcChain() {
        const std::string chain = *m_origin.calcChainPart;
        m_remove.insert(chain);
        if (m_zip.find(m_origin.workbookRelsPart)) {
            pugi::xml_node rels = doc(m_origin.workbookRelsPart).document_element();
            // childElements collects the nodes beforehand, so removing one does not disturb the
            // loop.
            for (pugi::xml_node r : childElements(rels, "Relationship"))
                if (relationshipKind(r.attribute("Type").value()) == "calcChain")
                    rels.remove_child(r);
        }
        if (m_zip.find(m_origin.contentTypesPart)) {
            pugi::xml_node types = doc(m_origin.contentTypesPart).document_element();
            // PartName starts with a slash and the chain's name does not, so it is resolved to a
            // plain part name before the comparison.
            for (pugi::xml_node o : childElements(types, "Override"))
                if (resolveTarget("", o.attribute("PartName").value()) == chain)
                    types.remove_child(o);
        }
    }

    Workbook& m_book;
    const XlsxOrigin& m_origin;
    const std::function<void(double)>& m_progress;
    ZipReader m_zip;
    // Parsed parts by name. On serialization an entry here overwrites one of the same name in
    // m_replace.
    std::map<std::string, std::unique_ptr<pugi::xml_document>> m_docs;
    std::map<std::string, std::string> m_replace;
    std::map<std::string, DeflatedPart> m_deflated; // edited sheet parts
    std::set<std::string> m_remove;
    unsigned m_nextId = 0;
    unsigned m_addedSheets = 0;
};

} // namespace

std::string writeXlsx(Workbook& book, const std::function<void(double)>& progress) {
    // The cast gives null both for a workbook without an origin and for one whose origin is of
    // another type; either way a new package is built. That route makes no progress calls.
    if (const auto* origin = dynamic_cast<const XlsxOrigin*>(book.origin()))
        return PackageEditor(book, *origin, progress).run();
    return newPackage(book);
}

} // namespace quillet::sheet::io
