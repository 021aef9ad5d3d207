#include <algorithm>
#include <charconv>

#include "sheet/formula/ascii.h"
#include "sheet/formula/typed.h"
#include "sheet/io/formula_file.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"
#include "sheet/utf8.h"

namespace quillet::sheet::io {

namespace {

using formula::CellContent;
using Kind = formula::CellContent::Kind;

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kChartsheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
constexpr const char* kDrawingType = "application/vnd.openxmlformats-officedocument.drawing+xml";

std::string numberXml(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string prefixOf(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

void removeChildren(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node child : childElements(node, local))
        node.remove_child(child);
}

// Inserts a child element where the schema's order wants it: after the
// last present sibling named in `after`, else first.
pugi::xml_node insertOrdered(pugi::xml_node parent, const std::string& name,
                             std::initializer_list<std::string_view> after) {
    pugi::xml_node last;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element &&
            std::find(after.begin(), after.end(), localName(child)) != after.end())
            last = child;
    return last ? parent.insert_child_after(name.c_str(), last)
                : parent.prepend_child(name.c_str());
}

// What a formula needs from the sheet part edit.
struct EditOutcome {
    bool changed = false;
    bool formulaWritten = false;
    bool formulaReplaced = false; // a cell that had a formula in the file
};

void writeText(pugi::xml_node is, const std::string& prefix, std::u16string_view text) {
    pugi::xml_node t = is.append_child((prefix + "t").c_str());
    if (needsPreserve(text))
        t.append_attribute("xml:space") = "preserve";
    t.text().set(encodeCellText(text).c_str());
}

// The cell element's content made to say `content`; the element keeps its
// style and any attribute or child this model does not know.
void writeCellContent(pugi::xml_node c, const std::string& prefix, const CellContent& content,
                      EditOutcome& outcome) {
    const pugi::xml_node oldFormula = childElement(c, "f");
    if (oldFormula)
        outcome.formulaReplaced = true;
    removeChildren(c, "f");
    removeChildren(c, "v");
    removeChildren(c, "is");
    // The type and value metadata described the value this replaces.
    c.remove_attribute("t");
    c.remove_attribute("vm");
    c.remove_attribute("cm");
    auto prepend = [&](const char* local) {
        return c.prepend_child((prefix + local).c_str());
    };
    switch (content.kind()) {
    case Kind::Empty:
        break;
    case Kind::Number:
        prepend("v").text().set(numberXml(content.numberValue()).c_str());
        break;
    case Kind::Boolean:
        c.append_attribute("t") = "b";
        prepend("v").text().set(content.booleanValue() ? "1" : "0");
        break;
    case Kind::Error:
        c.append_attribute("t") = "e";
        prepend("v").text().set(toUtf8(formula::errorText(content.errorValue())).c_str());
        break;
    case Kind::Text:
        c.append_attribute("t") = "inlineStr";
        writeText(prepend("is"), prefix, content.textValue());
        break;
    case Kind::Formula: {
        // No cached value: the file asks for a recalculation on load.
        prepend("f").text().set(encodeCellText(formulaForFile(content.textValue())).c_str());
        outcome.formulaWritten = true;
        break;
    }
    }
}

pugi::xml_node newCell(pugi::xml_node row, const std::string& prefix, CellPos p,
                       pugi::xml_node before) {
    pugi::xml_node c = before ? row.insert_child_before((prefix + "c").c_str(), before)
                              : row.append_child((prefix + "c").c_str());
    c.append_attribute("r") = cellName(p).c_str();
    return c;
}

class SheetEditor {
public:
    SheetEditor(pugi::xml_document& doc, const Worksheet& sheet)
        : m_sheet(sheet), m_root(doc.document_element()),
          m_prefix(prefixOf(doc.document_element())) {}

    EditOutcome editCells() {
        EditOutcome outcome;
        pugi::xml_node sheetData = childElement(m_root, "sheetData");
        if (!sheetData)
            sheetData =
                insertOrdered(m_root, m_prefix + "sheetData",
                              {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols"});
        indexRows(sheetData);
        std::set<int> sharedGroups;
        for (const CellPos& p : m_sheet.changedCells()) {
            const CellContent* content = m_sheet.cellAt(p);
            pugi::xml_node c = findCell(sheetData, p, content != nullptr);
            if (!c)
                continue;
            const pugi::xml_node f = childElement(c, "f");
            if (f && std::string_view(f.attribute("t").value()) == "shared" && f.attribute("ref"))
                sharedGroups.insert(f.attribute("si").as_int(-1));
            if (content) {
                writeCellContent(c, m_prefix, *content, outcome);
            } else if (c.attribute("s") && std::string_view(c.attribute("s").value()) != "0") {
                writeCellContent(c, m_prefix, CellContent(), outcome); // keeps its format
            } else {
                if (f)
                    outcome.formulaReplaced = true;
                c.parent().remove_child(c);
            }
            outcome.changed = true;
        }
        if (!sharedGroups.empty())
            spellOutShared(sharedGroups);
        outcome.formulaReplaced = outcome.formulaReplaced || m_formulaDropped;
        updateDimension();
        return outcome;
    }

    // Hidden rows and columns, merged areas and protection as the model has them.
    void editLayout() {
        pugi::xml_node sheetData = childElement(m_root, "sheetData");
        if (m_rows.empty())
            indexRows(sheetData);
        const auto& hiddenRows = m_sheet.hiddenRows();
        for (auto& [r, row] : m_rows) {
            row.remove_attribute("hidden");
            if (hiddenRows.count(r))
                row.append_attribute("hidden") = "1";
        }
        for (int r : hiddenRows) {
            if (m_rows.count(r))
                continue;
            const auto next = m_rows.upper_bound(r);
            pugi::xml_node row =
                next == m_rows.end()
                    ? sheetData.append_child((m_prefix + "row").c_str())
                    : sheetData.insert_child_before((m_prefix + "row").c_str(), next->second);
            row.append_attribute("r") = r;
            row.append_attribute("hidden") = "1";
            m_rows.emplace(r, row);
        }
        editColumns();
        pugi::xml_node protection = childElement(m_root, "sheetProtection");
        if (!m_sheet.isProtected()) {
            if (protection)
                m_root.remove_child(protection);
        } else if (protection) {
            protection.remove_attribute("sheet");
            protection.append_attribute("sheet") = "1";
        } else {
            protection =
                insertOrdered(m_root, m_prefix + "sheetProtection", {"sheetData", "sheetCalcPr"});
            protection.append_attribute("sheet") = "1";
            protection.append_attribute("objects") = "1";
            protection.append_attribute("scenarios") = "1";
        }
        pugi::xml_node merges = childElement(m_root, "mergeCells");
        if (merges)
            m_root.remove_child(merges);
        if (!m_sheet.mergedAreas().empty()) {
            merges = insertOrdered(m_root, m_prefix + "mergeCells",
                                   {"sheetData", "sheetCalcPr", "sheetProtection",
                                    "protectedRanges", "scenarios", "autoFilter", "sortState",
                                    "dataConsolidate", "customSheetViews"});
            merges.append_attribute("count") = m_sheet.mergedAreas().size();
            for (const Area& a : m_sheet.mergedAreas())
                merges.append_child((m_prefix + "mergeCell").c_str()).append_attribute("ref") =
                    areaName(a).c_str();
        }
    }

private:
    // Column ranges split where the model hides part of one; hidden columns
    // no range covers get ranges of their own.
    void editColumns() {
        const auto& hidden = m_sheet.hiddenColumns();
        pugi::xml_node cols = childElement(m_root, "cols");
        if (!cols && hidden.empty())
            return;
        struct Run {
            int first, last;
            bool hidden;
            pugi::xml_node source;
        };
        std::vector<Run> runs;
        std::vector<bool> covered(kMaxColumn + 2, false);
        for (pugi::xml_node col : childElements(cols, "col")) {
            const int first = std::max(1, col.attribute("min").as_int(1));
            const int last = std::min(kMaxColumn, col.attribute("max").as_int(first));
            for (int c = first; c <= last;) {
                const bool h = hidden.count(c) > 0;
                int end = c;
                while (end < last && (hidden.count(end + 1) > 0) == h)
                    ++end;
                runs.push_back({c, end, h, col});
                for (int k = c; k <= end; ++k)
                    covered[std::size_t(k)] = true;
                c = end + 1;
            }
        }
        for (auto it = hidden.begin(); it != hidden.end();) {
            if (covered[std::size_t(*it)]) {
                ++it;
                continue;
            }
            int first = *it, last = *it;
            while (++it != hidden.end() && *it == last + 1 && !covered[std::size_t(*it)])
                last = *it;
            runs.push_back({first, last, true, {}});
        }
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.first < b.first; });
        if (!cols)
            cols = insertOrdered(m_root, m_prefix + "cols",
                                 {"sheetPr", "dimension", "sheetViews", "sheetFormatPr"});
        std::vector<pugi::xml_node> made;
        for (const Run& run : runs) {
            pugi::xml_node col = run.source ? cols.append_copy(run.source)
                                            : cols.append_child((m_prefix + "col").c_str());
            col.remove_attribute("min");
            col.remove_attribute("max");
            col.remove_attribute("hidden");
            col.prepend_attribute("max") = run.last;
            col.prepend_attribute("min") = run.first;
            if (!run.source)
                col.append_attribute("width") = "9.140625";
            if (run.hidden)
                col.append_attribute("hidden") = "1";
            made.push_back(col);
        }
        for (pugi::xml_node old : childElements(cols, "col"))
            if (std::find(made.begin(), made.end(), old) == made.end())
                cols.remove_child(old);
        if (!cols.first_child())
            m_root.remove_child(cols);
    }

    void indexRows(pugi::xml_node sheetData) {
        int previous = 0;
        for (pugi::xml_node row : childElements(sheetData, "row")) {
            const int r = row.attribute("r").as_int(previous + 1);
            if (!row.attribute("r"))
                row.append_attribute("r") = r;
            m_rows[r] = row;
            previous = r;
        }
    }

    std::map<int, pugi::xml_node>& cellsOf(int r, pugi::xml_node row) {
        auto [it, added] = m_cells.try_emplace(r);
        if (added) {
            int previous = 0;
            for (pugi::xml_node c : childElements(row, "c")) {
                int column = previous + 1;
                if (const auto p = parseCellName(c.attribute("r").value()))
                    column = p->column;
                else
                    c.append_attribute("r") = cellName({r, column}).c_str();
                it->second[column] = c;
                previous = column;
            }
        }
        return it->second;
    }

    pugi::xml_node findCell(pugi::xml_node sheetData, CellPos p, bool create) {
        auto rowIt = m_rows.find(p.row);
        if (rowIt == m_rows.end()) {
            if (!create)
                return {};
            const auto next = m_rows.upper_bound(p.row);
            pugi::xml_node row =
                next == m_rows.end()
                    ? sheetData.append_child((m_prefix + "row").c_str())
                    : sheetData.insert_child_before((m_prefix + "row").c_str(), next->second);
            row.append_attribute("r") = p.row;
            rowIt = m_rows.emplace(p.row, row).first;
        }
        auto& cells = cellsOf(p.row, rowIt->second);
        auto cellIt = cells.find(p.column);
        if (cellIt != cells.end()) {
            pugi::xml_node c = cellIt->second;
            if (!create && !(c.attribute("s") && std::string_view(c.attribute("s").value()) != "0"))
                cells.erase(cellIt); // about to be removed
            return c;
        }
        if (!create)
            return {};
        // The row's column span is a hint for readers; a new cell may fall outside it.
        rowIt->second.remove_attribute("spans");
        const auto next = cells.upper_bound(p.column);
        pugi::xml_node c = newCell(rowIt->second, m_prefix, p,
                                   next == cells.end() ? pugi::xml_node() : next->second);
        cells.emplace(p.column, c);
        return c;
    }

    // Cells that share a formula whose first cell changed get their own
    // text, as the model holds it, since the first cell no longer carries it.
    void spellOutShared(const std::set<int>& groups) {
        for (auto& [r, row] : m_rows)
            for (auto& [column, c] : cellsOf(r, row)) {
                pugi::xml_node f = childElement(c, "f");
                if (!f || std::string_view(f.attribute("t").value()) != "shared" ||
                    !groups.count(f.attribute("si").as_int(-1)))
                    continue;
                const CellContent* content = m_sheet.cellAt({r, column});
                if (!content || content->kind() != Kind::Formula) {
                    // Read as its value (its text could not be worked out):
                    // it stays that value rather than point at a lost formula.
                    c.remove_child(f);
                    m_formulaDropped = true;
                    continue;
                }
                f.remove_attribute("t");
                f.remove_attribute("si");
                f.remove_attribute("ref");
                f.text().set(encodeCellText(formulaForFile(content->textValue())).c_str());
            }
    }

    void updateDimension() {
        pugi::xml_node dimension = childElement(m_root, "dimension");
        if (dimension)
            dimension.attribute("ref").set_value(areaName(m_sheet.usedArea()).c_str());
    }

    const Worksheet& m_sheet;
    pugi::xml_node m_root;
    std::string m_prefix;
    std::map<int, pugi::xml_node> m_rows;
    std::map<int, std::map<int, pugi::xml_node>> m_cells;
    bool m_formulaDropped = false;
};

// ---- a new package ----------------------------------------------------------

std::string xmlHeader() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

std::string attr(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string cellXml(CellPos p, const CellContent& content) {
    const std::string r = "<c r=\"" + cellName(p) + "\"";
    switch (content.kind()) {
    case Kind::Empty:
        return {};
    case Kind::Number:
        return r + "><v>" + numberXml(content.numberValue()) + "</v></c>";
    case Kind::Boolean:
        return r + " t=\"b\"><v>" + (content.booleanValue() ? "1" : "0") + "</v></c>";
    case Kind::Error:
        return r + " t=\"e\"><v>" + attr(toUtf8(formula::errorText(content.errorValue()))) +
               "</v></c>";
    case Kind::Text: {
        const auto& text = content.textValue();
        return r + " t=\"inlineStr\"><is><t" +
               (needsPreserve(text) ? " xml:space=\"preserve\"" : "") + ">" +
               attr(encodeCellText(text)) + "</t></is></c>";
    }
    case Kind::Formula:
        return r + "><f>" + attr(encodeCellText(formulaForFile(content.textValue()))) + "</f></c>";
    }
    return {};
}

std::string worksheetXml(const Worksheet& sheet, bool selected) {
    std::string x =
        xmlHeader() + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">";
    x += "<dimension ref=\"" + areaName(sheet.usedArea()) + "\"/>";
    x += "<sheetViews><sheetView workbookViewId=\"0\"";
    if (selected)
        x += " tabSelected=\"1\"";
    x += "><selection activeCell=\"" + cellName(sheet.activeCell()) + "\" sqref=\"";
    for (std::size_t i = 0; i < sheet.selection().size(); ++i)
        x += (i ? " " : "") + areaName(sheet.selection()[i]);
    x += "\"/></sheetView></sheetViews>";
    x += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    const auto& hiddenColumns = sheet.hiddenColumns();
    if (!hiddenColumns.empty()) {
        x += "<cols>";
        for (auto it = hiddenColumns.begin(); it != hiddenColumns.end();) {
            int first = *it, last = *it;
            while (++it != hiddenColumns.end() && *it == last + 1)
                last = *it;
            x += "<col min=\"" + std::to_string(first) + "\" max=\"" + std::to_string(last) +
                 "\" width=\"9.140625\" hidden=\"1\"/>";
        }
        x += "</cols>";
    }
    x += "<sheetData>";
    const auto& hiddenRows = sheet.hiddenRows();
    auto cell = sheet.cells().begin();
    auto hidden = hiddenRows.begin();
    while (cell != sheet.cells().end() || hidden != hiddenRows.end()) {
        int r = cell != sheet.cells().end() ? cell->first.row : kMaxRow + 1;
        if (hidden != hiddenRows.end())
            r = std::min(r, *hidden);
        x += "<row r=\"" + std::to_string(r) + "\"";
        if (hiddenRows.count(r))
            x += " hidden=\"1\"";
        x += ">";
        for (; cell != sheet.cells().end() && cell->first.row == r; ++cell)
            x += cellXml(cell->first, cell->second);
        x += "</row>";
        while (hidden != hiddenRows.end() && *hidden <= r)
            ++hidden;
    }
    x += "</sheetData>";
    if (sheet.isProtected())
        x += "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>";
    if (!sheet.mergedAreas().empty()) {
        x += "<mergeCells count=\"" + std::to_string(sheet.mergedAreas().size()) + "\">";
        for (const Area& a : sheet.mergedAreas())
            x += "<mergeCell ref=\"" + areaName(a) + "\"/>";
        x += "</mergeCells>";
    }
    x += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
         "footer=\"0.3\"/></worksheet>";
    return x;
}

// A chart sheet this host made has no chart yet: an empty drawing.
std::string chartsheetXml(bool isProtected, bool selected) {
    return xmlHeader() + "<chartsheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
           "\"><sheetViews><sheetView workbookViewId=\"0\"" +
           (selected ? " tabSelected=\"1\"" : "") + "/></sheetViews>" +
           (isProtected ? "<sheetProtection content=\"1\"/>" : "") +
           "<drawing r:id=\"rId1\"/></chartsheet>";
}

std::string chartsheetRelsXml(const std::string& drawingTarget) {
    return xmlHeader() + "<Relationships xmlns=\"" + kPackageRelNs +
           "\"><Relationship Id=\"rId1\" Type=\"" + kRelType + "drawing\" Target=\"" +
           drawingTarget + "\"/></Relationships>";
}

std::string drawingXml() {
    return xmlHeader() + "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
                         "spreadsheetDrawing\" "
                         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>";
}

const char* kStylesXml =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
    "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/>"
    "<right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
    "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
    "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles></styleSheet>";

bool hasFormula(const Worksheet& sheet) {
    return std::any_of(sheet.cells().begin(), sheet.cells().end(),
                       [](const auto& e) { return e.second.kind() == Kind::Formula; });
}

std::string newPackage(Workbook& book) {
    std::vector<std::pair<std::string, std::string>> parts;
    std::string types = xmlHeader() + "<Types xmlns=\"" + kContentTypesNs + "\">" +
                        "<Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    std::string workbook = xmlHeader() + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
                           "\"><bookViews><workbookView activeTab=\"";
    std::size_t active = 0;
    for (std::size_t i = 0; i < book.sheets().size(); ++i)
        if (&book.sheets()[i] == &book.activeSlot())
            active = i;
    workbook += std::to_string(active) + "\"/></bookViews><sheets>";
    std::string rels = xmlHeader() + "<Relationships xmlns=\"" + kPackageRelNs + "\">";
    std::vector<std::pair<std::string, std::string>> sheetParts;
    bool formulas = false;
    int worksheets = 0, charts = 0;
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
        const auto& slot = book.sheets()[i];
        const std::string id = "rId" + std::to_string(i + 1);
        std::string target;
        if (slot.worksheet) {
            target = "worksheets/sheet" + std::to_string(++worksheets) + ".xml";
            sheetParts.emplace_back("xl/" + target, worksheetXml(*slot.worksheet, i == active));
            types += "<Override PartName=\"/xl/" + target + "\" ContentType=\"" + kWorksheetType +
                     "\"/>";
            rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + "worksheet\" Target=\"" +
                    target + "\"/>";
            formulas = formulas || hasFormula(*slot.worksheet);
        } else {
            const std::string n = std::to_string(++charts);
            target = "chartsheets/sheet" + n + ".xml";
            sheetParts.emplace_back("xl/" + target,
                                    chartsheetXml(slot.chart->ProtectContents(), i == active));
            sheetParts.emplace_back("xl/chartsheets/_rels/sheet" + n + ".xml.rels",
                                    chartsheetRelsXml("../drawings/drawing" + n + ".xml"));
            sheetParts.emplace_back("xl/drawings/drawing" + n + ".xml", drawingXml());
            types += "<Override PartName=\"/xl/" + target + "\" ContentType=\"" + kChartsheetType +
                     "\"/><Override PartName=\"/xl/drawings/drawing" + n + ".xml\" ContentType=\"" +
                     kDrawingType + "\"/>";
            rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelType +
                    "chartsheet\" Target=\"" + target + "\"/>";
        }
        workbook += "<sheet name=\"" + attr(toUtf8(slot.name())) + "\" sheetId=\"" +
                    std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
    }
    workbook += "</sheets>";
    if (formulas)
        workbook += "<calcPr fullCalcOnLoad=\"1\"/>";
    workbook += "</workbook>";
    rels += "<Relationship Id=\"rId" + std::to_string(book.sheets().size() + 1) + "\" Type=\"" +
            kRelType + "styles\" Target=\"styles.xml\"/></Relationships>";
    types += "</Types>";

    parts.emplace_back("[Content_Types].xml", types);
    parts.emplace_back("_rels/.rels",
                       xmlHeader() + "<Relationships xmlns=\"" + kPackageRelNs +
                           "\"><Relationship Id=\"rId1\" Type=\"" + kRelType +
                           "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    parts.emplace_back("xl/workbook.xml", workbook);
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
    parts.emplace_back("xl/styles.xml", xmlHeader() + kStylesXml);
    for (auto& p : sheetParts)
        parts.push_back(std::move(p));
    return newZip(parts);
}

// ---- editing the package it came from ---------------------------------------

class PackageEditor {
public:
    PackageEditor(Workbook& book, const XlsxOrigin& origin)
        : m_book(book), m_origin(origin), m_zip(origin.bytes) {}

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
            if (sheet.changedCells().empty() && !layout)
                continue;
            pugi::xml_document doc;
            parsePart(doc, m_zip.read(part->part), part->part);
            SheetEditor editor(doc, sheet);
            const EditOutcome outcome = editor.editCells();
            if (layout)
                editor.editLayout();
            cellsChanged = cellsChanged || outcome.changed;
            formulaReplaced = formulaReplaced || outcome.formulaReplaced;
            m_replace[part->part] = serialize(doc);
        }
        if (cellsChanged && anyFormula)
            askForRecalculation();
        if (formulaReplaced && m_origin.calcChainPart)
            dropCalcChain();
        for (auto& [name, doc] : m_docs)
            m_replace[name] = serialize(*doc);
        return editZip(m_origin.bytes, m_replace, m_remove);
    }

private:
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

    bool taken(const std::string& part) const {
        return m_zip.find(part) || m_replace.count(part) || m_docs.count(part);
    }

    std::string freePart(const std::string& stem) const {
        for (int n = 1;; ++n) {
            std::string name = stem + std::to_string(n) + ".xml";
            if (!taken(name))
                return name;
        }
    }

    std::string freeRelationshipId() {
        for (;;) {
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
        return part.starts_with(folder) ? part.substr(folder.size()) : "/" + part;
    }

    void addOverride(const std::string& part, const char* type) {
        pugi::xml_node root = doc(m_origin.contentTypesPart).document_element();
        pugi::xml_node o = root.append_child((prefixOf(root) + "Override").c_str());
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type;
    }

    // A sheet the model gained after the file was read.
    void addSheet(const Workbook::SheetSlot& slot) {
        std::string part;
        const char* type;
        if (slot.worksheet) {
            part = freePart("xl/worksheets/sheet");
            m_replace[part] = worksheetXml(*slot.worksheet, false);
            type = kWorksheetType;
        } else {
            part = freePart("xl/chartsheets/sheet");
            const std::string drawing = freePart("xl/drawings/drawing");
            m_replace[part] = chartsheetXml(slot.chart->ProtectContents(), false);
            m_replace[relsPartOf(part)] =
                chartsheetRelsXml("../drawings/" + drawing.substr(drawing.rfind('/') + 1));
            m_replace[drawing] = drawingXml();
            addOverride(drawing, kDrawingType);
            type = kChartsheetType;
        }
        addOverride(part, type);
        const std::string id = freeRelationshipId();
        pugi::xml_node rels = doc(m_origin.workbookRelsPart,
                                  xmlHeader() + "<Relationships xmlns=\"" + kPackageRelNs + "\"/>")
                                  .document_element();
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
        sheet.append_attribute("name") = toUtf8(slot.name()).c_str();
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
            for (pugi::xml_node r : childElements(rels, "Relationship"))
                if (relationshipKind(r.attribute("Type").value()) == "calcChain")
                    rels.remove_child(r);
        }
        if (m_zip.find(m_origin.contentTypesPart)) {
            pugi::xml_node types = doc(m_origin.contentTypesPart).document_element();
            for (pugi::xml_node o : childElements(types, "Override"))
                if (resolveTarget("", o.attribute("PartName").value()) == chain)
                    types.remove_child(o);
        }
    }

    Workbook& m_book;
    const XlsxOrigin& m_origin;
    ZipReader m_zip;
    std::map<std::string, std::unique_ptr<pugi::xml_document>> m_docs;
    std::map<std::string, std::string> m_replace;
    std::set<std::string> m_remove;
    unsigned m_nextId = 0;
    unsigned m_addedSheets = 0;
};

} // namespace

std::string writeXlsx(Workbook& book) {
    if (const auto* origin = dynamic_cast<const XlsxOrigin*>(book.origin()))
        return PackageEditor(book, *origin).run();
    return newPackage(book);
}

} // namespace quillet::sheet::io
