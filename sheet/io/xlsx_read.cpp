#include <algorithm>
#include <charconv>

#include "sheet/formula/a1.h"
#include "sheet/formula/ascii.h"
#include "sheet/formula/tokenizer.h"
#include "sheet/io/formula_file.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"
#include "sheet/utf8.h"

namespace quillet::sheet::io {

namespace {

using formula::CellContent;

std::map<std::string, Relationship> readRelationships(const ZipReader& zip,
                                                      const std::string& sourcePart) {
    std::map<std::string, Relationship> out;
    const auto part = zip.find(relsPartOf(sourcePart));
    if (!part)
        return out;
    pugi::xml_document doc;
    parsePart(doc, zip.read(*part), *part);
    for (const pugi::xml_node& r : childElements(doc.document_element(), "Relationship")) {
        Relationship rel;
        rel.id = r.attribute("Id").value();
        rel.kind = relationshipKind(r.attribute("Type").value());
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        const std::string target = r.attribute("Target").value();
        rel.target = rel.external ? target : resolveTarget(sourcePart, target);
        out.emplace(rel.id, std::move(rel));
    }
    return out;
}

// Text of <t> children, and of the <t> in each rich-text run; phonetic
// runs (<rPh>) are a reading aid, not the text.
std::u16string stringItem(const pugi::xml_node& item) {
    std::string utf8;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (localName(child) == "t")
            utf8 += child.child_value();
        else if (localName(child) == "r")
            utf8 += childElement(child, "t").child_value();
    }
    return decodeCellText(utf8);
}

std::optional<double> parseDouble(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '+'))
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

struct LoadedCell {
    CellPos pos;
    CellContent content;
    std::optional<CellContent> cached;
};

struct LoadedSheet {
    std::u16string name;
    bool chart = false;
    bool isProtected = false;
    std::vector<LoadedCell> cells;
    std::vector<std::pair<int, int>> hiddenRows; // first, last
    std::vector<std::pair<int, int>> hiddenColumns;
    Areas merged;
    Areas selection;
    std::optional<CellPos> activeCell;
};

Areas parseSqref(std::string_view text) {
    Areas out;
    std::size_t from = 0;
    while (from < text.size()) {
        auto to = text.find(' ', from);
        if (to == std::string_view::npos)
            to = text.size();
        if (to > from)
            if (auto a = parseAreaName(text.substr(from, to - from)))
                out.push_back(*a);
        from = to + 1;
    }
    return out;
}

class SheetReader {
public:
    SheetReader(const std::vector<std::u16string>& shared, std::string part)
        : m_shared(shared), m_part(std::move(part)) {}

    void read(const pugi::xml_document& doc, LoadedSheet& out) {
        const pugi::xml_node root = doc.document_element();
        readView(root, out);
        for (const pugi::xml_node& col : childElements(childElement(root, "cols"), "col")) {
            if (!col.attribute("hidden").as_bool())
                continue;
            const int first = col.attribute("min").as_int();
            const int last = std::min(col.attribute("max").as_int(), kMaxColumn);
            if (first >= 1 && first <= last)
                out.hiddenColumns.emplace_back(first, last);
        }
        int rowNumber = 0;
        for (const pugi::xml_node& row : childElements(childElement(root, "sheetData"), "row")) {
            const int r = row.attribute("r").as_int(rowNumber + 1);
            if (r < 1 || r > kMaxRow)
                fail("a row number is out of range");
            rowNumber = r;
            if (row.attribute("hidden").as_bool())
                out.hiddenRows.emplace_back(r, r);
            int column = 0;
            for (const pugi::xml_node& c : childElements(row, "c")) {
                CellPos pos{r, column + 1};
                if (const pugi::xml_attribute ref = c.attribute("r")) {
                    const auto p = parseCellName(ref.value());
                    if (!p)
                        fail(std::string("the cell reference \"") + ref.value() +
                             "\" is malformed");
                    pos = *p;
                }
                if (pos.column > kMaxColumn)
                    fail("a cell is beyond the last column");
                column = pos.column;
                readCell(c, pos, out);
            }
        }
        for (const pugi::xml_node& m : childElements(childElement(root, "mergeCells"), "mergeCell"))
            if (auto a = parseAreaName(m.attribute("ref").value()); a && a->count() > 1)
                out.merged.push_back(*a);
        if (const pugi::xml_node p = childElement(root, "sheetProtection"))
            out.isProtected = p.attribute("sheet").as_bool();
        resolveShared(out);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw XlsxError("the part " + m_part + ": " + what);
    }

    void readView(const pugi::xml_node& root, LoadedSheet& out) {
        const pugi::xml_node view = childElement(childElement(root, "sheetViews"), "sheetView");
        if (!view)
            return;
        std::string activePane = childElement(view, "pane").attribute("activePane").value();
        if (activePane.empty() && childElement(view, "pane"))
            activePane = "bottomRight";
        pugi::xml_node chosen;
        for (const pugi::xml_node& s : childElements(view, "selection")) {
            std::string pane = s.attribute("pane").value();
            if (pane.empty())
                pane = "topLeft";
            if (pane == (activePane.empty() ? "topLeft" : activePane) || !chosen)
                chosen = s;
        }
        if (!chosen)
            return;
        out.selection = parseSqref(chosen.attribute("sqref").value());
        if (auto p = parseCellName(chosen.attribute("activeCell").value()))
            out.activeCell = *p;
        if (out.selection.empty() && out.activeCell)
            out.selection.push_back(Area::cell(*out.activeCell));
    }

    std::optional<CellContent> valueOf(const pugi::xml_node& c, std::string_view type,
                                       const CellPos& pos) {
        const pugi::xml_node v = childElement(c, "v");
        const std::string_view text = v.child_value();
        if (type == "inlineStr")
            return CellContent::text(stringItem(childElement(c, "is")));
        if (!v || (text.empty() && type != "str"))
            return std::nullopt;
        if (type == "s") {
            const auto index = parseDouble(text);
            if (!index || *index < 0 || *index >= double(m_shared.size()) ||
                *index != double(std::size_t(*index)))
                fail("the cell " + cellName(pos) + " names a shared string that does not exist");
            return CellContent::text(m_shared[std::size_t(*index)]);
        }
        if (type == "str" || type == "d")
            return CellContent::text(decodeCellText(text));
        if (type == "b")
            return CellContent::boolean(text == "1" || text == "true");
        if (type == "e") {
            const std::u16string literal = fromUtf8Lenient(text);
            if (auto e = formula::parseErrorLiteral(literal))
                return CellContent::error(*e);
            return CellContent::text(literal); // an error value newer than ours
        }
        const auto number = parseDouble(text);
        if (!number)
            fail("the cell " + cellName(pos) + " holds \"" + std::string(text) +
                 "\", which is not a number");
        return CellContent::number(*number);
    }

    void readCell(const pugi::xml_node& c, const CellPos& pos, LoadedSheet& out) {
        const std::string_view type = c.attribute("t").value();
        std::optional<CellContent> value = valueOf(c, type, pos);
        const pugi::xml_node f = childElement(c, "f");
        const std::string_view fType = f.attribute("t").value();
        if (f && fType == "shared" && std::string_view(f.child_value()).empty()) {
            m_dependents.push_back({out.cells.size(), f.attribute("si").as_int(-1)});
            out.cells.push_back({pos, value ? *value : CellContent(), value});
            return;
        }
        if (f && !std::string_view(f.child_value()).empty() && fType != "dataTable") {
            std::u16string text = formulaFromFile(decodeCellText(f.child_value()));
            if (fType == "shared")
                m_masters[f.attribute("si").as_int(-1)] = {pos, text};
            out.cells.push_back({pos, CellContent::formula(std::move(text)), value});
            return;
        }
        if (value)
            out.cells.push_back({pos, std::move(*value), std::nullopt});
    }

    // A shared formula's other cells write only its group number; their
    // text is the first cell's, with relative references moved along.
    void resolveShared(LoadedSheet& out) {
        for (const auto& [index, si] : m_dependents) {
            LoadedCell& cell = out.cells[index];
            const auto master = m_masters.find(si);
            if (master == m_masters.end())
                continue; // keeps its cached value as a constant
            if (auto text = moved(master->second.text, cell.pos.row - master->second.pos.row,
                                  cell.pos.column - master->second.pos.column))
                cell.content = CellContent::formula(std::move(*text));
        }
    }

    static std::optional<std::u16string> moved(const std::u16string& formulaText, int rows,
                                               int columns) {
        const auto tokens = formula::tokenize(formulaText);
        if (!tokens)
            return std::nullopt;
        std::u16string out = u"=";
        for (const formula::Token& t : *tokens) {
            if (t.kind != formula::TokenKind::Reference) {
                out += t.text;
                continue;
            }
            const auto bang = t.text.rfind(u'!');
            const std::u16string prefix =
                bang == std::u16string::npos ? std::u16string() : t.text.substr(0, bang + 1);
            auto area = formula::parseArea(bang == std::u16string::npos
                                               ? std::u16string_view(t.text)
                                               : std::u16string_view(t.text).substr(bang + 1));
            if (!area)
                return std::nullopt;
            auto shift = [](formula::CellRef& ref, int dr, int dc, bool rowsToo, bool columnsToo) {
                if (rowsToo && !ref.absRow)
                    ref.row += dr;
                if (columnsToo && !ref.absColumn)
                    ref.column += dc;
                return ref.row >= 1 && ref.row <= kMaxRow && ref.column >= 1 &&
                       ref.column <= kMaxColumn;
            };
            const bool rowsToo = !area->spansAllRows();
            const bool columnsToo = !area->spansAllColumns();
            if (!shift(area->first, rows, columns, rowsToo, columnsToo) ||
                !shift(area->last, rows, columns, rowsToo, columnsToo))
                return std::nullopt;
            out += prefix + formula::formatArea(*area);
        }
        return out;
    }

    struct Master {
        CellPos pos;
        std::u16string text;
    };
    const std::vector<std::u16string>& m_shared;
    std::string m_part;
    std::map<int, Master> m_masters;
    std::vector<std::pair<std::size_t, int>> m_dependents;
};

std::string mainPart(const ZipReader& zip) {
    const auto rels = readRelationships(zip, "");
    for (const auto& [id, rel] : rels)
        if (rel.kind == "officeDocument" && !rel.external)
            return rel.target;
    if (!zip.find("_rels/.rels"))
        throw XlsxError("it is not a spreadsheet package (it has no _rels/.rels)");
    throw XlsxError("the package names no workbook part");
}

std::vector<std::u16string> readSharedStrings(const ZipReader& zip, const std::string& part) {
    std::vector<std::u16string> out;
    pugi::xml_document doc;
    parsePart(doc, zip.read(part), part);
    for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling())
        if (si.type() == pugi::node_element && localName(si) == "si")
            out.push_back(stringItem(si));
    return out;
}

struct Structure {
    std::unique_ptr<XlsxOrigin> origin;
    std::map<std::string, Relationship> workbookRels;
    pugi::xml_document workbook;
};

Structure readStructure(const ZipReader& zip, std::string bytes) {
    Structure s;
    s.origin = std::make_unique<XlsxOrigin>();
    XlsxOrigin& o = *s.origin;
    o.bytes = std::move(bytes);
    const std::string main = mainPart(zip);
    const auto stored = zip.find(main);
    if (!stored)
        throw XlsxError("the workbook part " + main + " is missing");
    o.workbookPart = *stored;
    o.workbookRelsPart = zip.find(relsPartOf(main)).value_or(relsPartOf(main));
    o.contentTypesPart = zip.find("[Content_Types].xml").value_or("[Content_Types].xml");
    parsePart(s.workbook, zip.read(o.workbookPart), o.workbookPart);
    s.workbookRels = readRelationships(zip, main);
    for (const auto& [id, rel] : s.workbookRels) {
        o.relationshipIds.push_back(id);
        if (rel.kind == "calcChain")
            o.calcChainPart = zip.find(rel.target);
    }
    const pugi::xml_node sheets = childElement(s.workbook.document_element(), "sheets");
    for (const pugi::xml_node& sheet : childElements(sheets, "sheet")) {
        XlsxOrigin::SheetPart part;
        part.name = fromUtf8Lenient(sheet.attribute("name").value());
        o.maxSheetId = std::max(o.maxSheetId, sheet.attribute("sheetId").as_uint());
        const auto rel = s.workbookRels.find(attributeNamed(sheet, "id").value());
        if (rel != s.workbookRels.end() && !rel->second.external) {
            part.chart = rel->second.kind == "chartsheet";
            if (rel->second.kind == "worksheet" || part.chart)
                part.part = zip.find(rel->second.target).value_or("");
        }
        o.sheets.push_back(std::move(part));
    }
    return s;
}

} // namespace

void recordLayout(XlsxOrigin& origin, const Workbook& book) {
    for (auto& part : origin.sheets)
        if (const auto index = book.findSheet(part.name))
            if (const auto& sheet = book.sheets()[*index].worksheet)
                part.layoutVersion = sheet->layoutVersion();
}

std::unique_ptr<XlsxOrigin> readOrigin(std::string bytes) {
    const std::string copy = bytes;
    ZipReader zip(copy);
    return readStructure(zip, std::move(bytes)).origin;
}

ComPtr<Workbook> readXlsx(Application& app, std::string bytes, std::u16string name) {
    // The reader points into `held`; the origin keeps its own copy.
    const std::string held = bytes;
    ZipReader zip(held);
    Structure s = readStructure(zip, std::move(bytes));

    std::vector<std::u16string> shared;
    for (const auto& [id, rel] : s.workbookRels)
        if (rel.kind == "sharedStrings" && !rel.external)
            if (const auto part = zip.find(rel.target))
                shared = readSharedStrings(zip, *part);

    std::vector<LoadedSheet> loaded;
    std::vector<std::optional<std::size_t>> modelIndex; // per <sheet>
    for (const XlsxOrigin::SheetPart& part : s.origin->sheets) {
        if (part.part.empty() || part.name.empty()) {
            modelIndex.push_back(std::nullopt); // a macro or dialog sheet: kept, not shown
            continue;
        }
        LoadedSheet sheet;
        sheet.name = part.name;
        sheet.chart = part.chart;
        pugi::xml_document doc;
        parsePart(doc, zip.read(part.part), part.part);
        if (part.chart)
            sheet.isProtected = childElement(doc.document_element(), "sheetProtection")
                                    .attribute("content")
                                    .as_bool();
        else
            SheetReader(shared, part.part).read(doc, sheet);
        modelIndex.push_back(loaded.size());
        loaded.push_back(std::move(sheet));
    }
    if (loaded.empty())
        throw XlsxError("the workbook has no sheets");
    for (std::size_t i = 0; i < loaded.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (formula::equalsIgnoringAsciiCase(loaded[i].name, loaded[k].name))
                throw XlsxError("two sheets are named \"" + toUtf8(loaded[i].name) + "\"");
    std::size_t activeTab = 0;
    const pugi::xml_node view =
        childElement(childElement(s.workbook.document_element(), "bookViews"), "workbookView");
    const std::size_t tab = view.attribute("activeTab").as_uint(0);
    if (tab < modelIndex.size() && modelIndex[tab])
        activeTab = *modelIndex[tab];

    // Everything is read: only now does a workbook open.
    // A workbook opens with a worksheet; when the file's first sheet is a
    // chart, that one is a placeholder under a name no sheet of the file has.
    const bool firstIsChart = loaded.front().chart;
    std::u16string firstName = loaded.front().name;
    for (int n = 1; firstIsChart; ++n) {
        firstName = u"Sheet" + toU16(n);
        if (std::none_of(loaded.begin(), loaded.end(), [&](const LoadedSheet& l) {
                return formula::equalsIgnoringAsciiCase(l.name, firstName);
            }))
            break;
    }
    ComPtr<Workbook> book = app.openWorkbook(std::move(name), firstName);
    try {
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            LoadedSheet& l = loaded[i];
            if (l.chart) {
                book->addChart(l.name)->setProtected(l.isProtected);
                continue;
            }
            ComPtr<Worksheet> sheet =
                i == 0 ? book->sheets().front().worksheet : book->addWorksheet(l.name);
            sheet->loadMerges(std::move(l.merged));
            for (LoadedCell& c : l.cells)
                sheet->loadCell(c.pos, std::move(c.content), std::move(c.cached));
            for (const auto& [first, last] : l.hiddenRows)
                sheet->setRowsHidden(first, last, true);
            for (const auto& [first, last] : l.hiddenColumns)
                sheet->setColumnsHidden(first, last, true);
            if (!l.selection.empty())
                sheet->setSelection(l.selection, l.activeCell);
            sheet->setProtected(l.isProtected);
            sheet->clearChangedCells();
        }
        if (firstIsChart)
            book->removeSheet(0);
        book->activateSheet(activeTab);
    } catch (const host::Error& e) {
        app.closeWorkbook(book);
        throw XlsxError("the workbook cannot be shown: " + toUtf8(e.description()));
    } catch (...) {
        app.closeWorkbook(book);
        throw;
    }
    recordLayout(*s.origin, *book);
    book->setOrigin(std::move(s.origin));
    book->setModified(false);
    return book;
}

} // namespace quillet::sheet::io
