#include "sheet/io/ods_content_edit.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "cells/ascii.h"
#include "cells/dependencies.h"
#include "platform/text/utf8.h"
#include "sheet/io/ods.h"
#include "sheet/io/ods_cells.h"
#include "sheet/io/ods_paragraphs.h"
#include "sheet/io/xml_stream.h"

namespace quillet::sheet::io::ods {

namespace {

using formula::CellContent;
using Kind = CellContent::Kind;

// ---- which cells a save rewrites --------------------------------------------

enum class Edit {
    Content, // written: the model's content
    Value,   // a formula reading a written cell: its value, recalculated or dropped
    Frame,   // only its place in a merged area changed
};

using EditMap = std::map<CellPos, Edit>;

// The written cells, and every formula that reads one of them, directly or
// through other formulas.
std::map<const Worksheet*, EditMap> plannedEdits(const Workbook& book) {
    std::map<const Worksheet*, EditMap> edits;
    std::map<std::u16string, std::set<CellPos>> touched; // by folded sheet name
    auto key = [](std::u16string name) {
        for (char16_t& c : name)
            c = formula::asciiUpper(c);
        return name;
    };
    bool any = false;
    for (const auto& slot : book.sheets())
        if (slot.worksheet)
            for (const CellPos& p : slot.worksheet->changedCells()) {
                edits[slot.worksheet.get()][p] = Edit::Content;
                touched[key(slot.worksheet->name())].insert(p);
                any = true;
            }
    if (!any)
        return edits;
    struct Reader {
        const Worksheet* sheet;
        CellPos pos;
        std::optional<std::vector<formula::Precedent>> reads; // nullopt: cannot tell
    };
    std::vector<Reader> readers;
    for (const auto& slot : book.sheets())
        if (slot.worksheet)
            for (const auto& [p, content] : slot.worksheet->cells())
                if (content.kind() == Kind::Formula && !slot.worksheet->changedCells().count(p)) {
                    Reader r{slot.worksheet.get(), p, std::nullopt};
                    if (auto f = formula::Formula::parse(content.textValue()))
                        r.reads = formula::precedents(*f);
                    readers.push_back(std::move(r));
                }
    auto reads = [&](const Reader& r) {
        if (!r.reads)
            return true; // a formula this program cannot read may read anything
        for (const formula::Precedent& pr : *r.reads) {
            const auto cells = touched.find(key(pr.sheet.value_or(r.sheet->name())));
            if (cells == touched.end())
                continue;
            const formula::AreaRef& a = pr.area;
            for (auto it = cells->second.lower_bound({a.first.row, 1});
                 it != cells->second.end() && it->row <= a.last.row; ++it)
                if (it->column >= a.first.column && it->column <= a.last.column)
                    return true;
        }
        return false;
    };
    std::vector<bool> done(readers.size(), false);
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (!done[i] && reads(readers[i])) {
                done[i] = grew = true;
                edits[readers[i].sheet][readers[i].pos] = Edit::Value;
                touched[key(readers[i].sheet->name())].insert(readers[i].pos);
            }
    }
    return edits;
}

// An element as the file has it, to write again, split or changed.
struct Original {
    std::string local;
    Attrs attrs;
    std::size_t start = 0, innerStart = 0, innerEnd = 0, end = 0;
    long first = 1, count = 1;                             // the rows or columns it stands for
    std::vector<std::pair<std::size_t, std::size_t>> kept; // a cell's children besides its text
    std::optional<CellParagraphs> paragraphs;              // a cell's text
};

class ContentEditor final : public XmlHandler {
public:
    ContentEditor(const Workbook& book, const OdsOrigin& origin, std::string_view content)
        : m_book(book), m_origin(origin), m_content(content), m_stream(*this),
          m_edits(plannedEdits(book)) {}

    std::string run() {
        m_stream.feed(m_content, true);
        std::string out;
        std::size_t at = 0;
        std::sort(m_replacements.begin(), m_replacements.end(),
                  [](const Replacement& a, const Replacement& b) { return a.from < b.from; });
        for (const Replacement& r : m_replacements) {
            out.append(m_content.substr(at, r.from - at));
            out += r.text;
            at = r.to;
        }
        out.append(m_content.substr(at));
        return out;
    }

    bool changed() const { return !m_replacements.empty(); }

    void namespaceDeclared(std::string_view prefix, std::string_view ns) override {
        m_prefixes.declare(prefix, ns);
    }

    void startElement(const XmlName& name, const std::vector<XmlAttribute>& atts) override {
        ++m_depth;
        if (m_cell) {
            const std::size_t from = m_stream.eventOffset();
            if (m_depth == m_cellDepth + 1)
                m_childStart = from;
            m_cell->paragraphs->start(name, atts, m_depth - m_cellDepth, from,
                                      from + m_stream.eventLength());
            return;
        }
        if (name.is(kOfficeNs, "spreadsheet")) {
            m_spreadsheetDepth = m_depth;
            return;
        }
        if (name.is(kTableNs, "table") && m_depth == m_spreadsheetDepth + 1) {
            startTable(atts);
            return;
        }
        if (!m_sheet || name.ns != kTableNs)
            return;
        if (name.local == "table-column") {
            Original col = original(name, atts, "number-columns-repeated", m_column);
            m_column += col.count;
            m_columnElement = std::move(col);
        } else if (name.local == "table-row") {
            m_rowElement = original(name, atts, "number-rows-repeated", m_rowNumber);
            m_rowNumber += m_rowElement->count;
            m_cells.clear();
            m_cellColumn = 1;
        } else if (m_rowElement &&
                   (name.local == "table-cell" || name.local == "covered-table-cell")) {
            m_cell = original(name, atts, "number-columns-repeated", m_cellColumn);
            m_cell->paragraphs.emplace(m_content);
            m_cellColumn += m_cell->count;
            m_cellDepth = m_depth;
        }
    }

    void characters(std::string_view text) override {
        if (m_cell) {
            const std::size_t from = m_stream.eventOffset();
            m_cell->paragraphs->characters(text, from, from + m_stream.eventLength());
        }
    }

    void endElement(const XmlName& name) override {
        const std::size_t end = m_stream.eventOffset() + m_stream.eventLength();
        if (m_cell) {
            m_cell->paragraphs->end(name, m_depth - m_cellDepth, m_stream.eventOffset(), end);
            if (m_depth == m_cellDepth) {
                finish(*m_cell);
                m_cells.push_back(std::move(*m_cell));
                m_cell.reset();
            } else if (m_depth == m_cellDepth + 1 &&
                       !(name.ns == kTextNs &&
                         (name.local == "p" || name.local == "h" || name.local == "list"))) {
                m_cell->kept.emplace_back(m_childStart, end);
            }
        } else if (m_sheet && m_depth == m_tableDepth) {
            endTable();
        } else if (m_depth == m_tableDepth && m_removing) {
            m_replacements.push_back({m_tableStart, end, {}});
            m_removing = false;
            m_lastTableEnd = end;
        } else if (m_depth == m_spreadsheetDepth + 1 && name.is(kTableNs, "table")) {
            m_lastTableEnd = end;
        } else if (m_depth == m_spreadsheetDepth) {
            addNewTables();
        } else if (m_sheet && m_columnElement && name.is(kTableNs, "table-column")) {
            finish(*m_columnElement);
            editColumn(*m_columnElement);
            m_columnElement.reset();
        } else if (m_sheet && m_rowElement && name.is(kTableNs, "table-row")) {
            finish(*m_rowElement);
            m_lastRowEnd = m_rowElement->end;
            editRow(*m_rowElement);
            m_rowElement.reset();
        }
        --m_depth;
    }

private:
    struct Replacement {
        std::size_t from, to;
        std::string text;
    };

    Original original(const XmlName& name, const std::vector<XmlAttribute>& atts,
                      std::string_view repeat, long first) {
        Original o;
        o.local = std::string(name.local);
        o.attrs = copyAttrs(atts);
        o.start = std::size_t(m_stream.eventOffset());
        o.innerStart = o.start + m_stream.eventLength();
        o.first = first;
        o.count = 1;
        if (const XmlAttribute* a = findAttribute(atts, kTableNs, repeat))
            std::from_chars(a->value.data(), a->value.data() + a->value.size(), o.count);
        o.count = std::max(1L, o.count);
        return o;
    }

    void finish(Original& o) {
        const std::size_t length = m_stream.eventLength();
        o.innerEnd = length == 0 ? o.innerStart : std::size_t(m_stream.eventOffset());
        o.end = std::size_t(m_stream.eventOffset()) + length;
    }

    std::string_view inner(const Original& o) const {
        return m_content.substr(o.innerStart, o.innerEnd - o.innerStart);
    }

    std::string tableName(const std::string& local) const {
        return m_prefixes.name(kTableNs, local);
    }

    void startTable(const std::vector<XmlAttribute>& atts) {
        m_tableDepth = m_depth;
        m_tableStart = std::size_t(m_stream.eventOffset());
        const XmlAttribute* nameAttr = findAttribute(atts, kTableNs, "name");
        const std::u16string name =
            quillet::text::fromUtf8(nameAttr ? nameAttr->value : "").value_or(u"");
        m_seen.push_back(name);
        m_sheet = nullptr;
        const auto index = m_book.findSheet(name);
        if (!index || !m_book.sheets()[*index].worksheet) {
            m_removing = true; // the sheet was taken out
            return;
        }
        const Worksheet& sheet = *m_book.sheets()[*index].worksheet;
        m_layout = true;
        for (const auto& t : m_origin.tables)
            if (formula::equalsIgnoringAsciiCase(t.name, name))
                m_layout = t.layoutVersion != sheet.layoutVersion();
        const auto edits = m_edits.find(&sheet);
        if (!m_layout && edits == m_edits.end())
            return; // nothing of it changes: copied as it is
        m_sheet = &sheet;
        m_sheetEdits = edits == m_edits.end() ? EditMap() : edits->second;
        m_writer.emplace(sheet, m_prefixes);
        m_rowNumber = 1;
        m_column = 1;
        m_lastRowEnd = 0;
        if (m_layout) {
            Attrs attrs = copyAttrs(atts);
            const bool was = findAttribute(atts, kTableNs, "protected") &&
                             findAttribute(atts, kTableNs, "protected")->value == "true";
            if (was != sheet.isProtected()) {
                if (sheet.isProtected())
                    setAttr(attrs, m_prefixes, kTableNs, "protected", "true");
                else
                    removeAttr(attrs, kTableNs, "protected");
                std::string tag = elementXml(tableName("table"), attrs, "x");
                tag.resize(tag.find(">x<") + 1);
                m_replacements.push_back(
                    {m_tableStart, m_tableStart + m_stream.eventLength(), std::move(tag)});
            }
        }
    }

    void endTable() {
        // Written cells below the rows the file has.
        const std::size_t endTag = std::size_t(m_stream.eventOffset());
        int last = 0;
        if (!m_sheetEdits.empty())
            last = std::max(last, m_sheetEdits.rbegin()->first.row);
        if (m_layout && !m_sheet->hiddenRows().empty())
            last = std::max(last, *m_sheet->hiddenRows().rbegin());
        if (last >= m_rowNumber && m_rowNumber <= kMaxRow) {
            const std::size_t at = m_lastRowEnd ? m_lastRowEnd : endTag;
            m_replacements.push_back({at, at, m_writer->freshRows(int(m_rowNumber), last)});
        }
        m_lastTableEnd = m_stream.eventOffset() + m_stream.eventLength();
        m_sheet = nullptr;
        m_writer.reset();
    }

    // Sheets the workbook gained since the file was read.
    void addNewTables() {
        std::string added;
        for (const auto& slot : m_book.sheets()) {
            if (!slot.worksheet)
                continue;
            const bool known = std::any_of(m_seen.begin(), m_seen.end(), [&](const auto& n) {
                return formula::equalsIgnoringAsciiCase(n, slot.worksheet->name());
            });
            if (!known)
                added += CellWriter(*slot.worksheet, m_prefixes).freshTable();
        }
        if (!added.empty())
            m_replacements.push_back({m_lastTableEnd, m_lastTableEnd, std::move(added)});
    }

    // [first, first+count) cut at each of `cuts`, as (first, last) pieces.
    static std::vector<std::pair<long, long>> pieces(long first, long count,
                                                     const std::set<long>& cuts) {
        std::vector<std::pair<long, long>> out;
        long from = first;
        const long end = first + count;
        for (auto cut = cuts.upper_bound(first); from < end; ++cut) {
            const long to = cut != cuts.end() && *cut < end ? *cut : end;
            out.emplace_back(from, to - 1);
            from = to;
            if (cut == cuts.end())
                break;
        }
        return out;
    }

    void editColumn(const Original& col) {
        if (!m_layout)
            return;
        const auto& hidden = m_sheet->hiddenColumns();
        auto isHidden = [&](long c) {
            return c <= kMaxColumn && hidden.count(int(c)) > 0;
        };
        const bool wasHidden = attrValue(col.attrs, kTableNs, "visibility") == "collapse";
        std::set<long> cuts;
        const long end = col.first + col.count;
        for (auto it = hidden.lower_bound(int(std::min<long>(col.first, kMaxColumn + 1)));
             it != hidden.end() && *it < end; ++it) {
            if (!isHidden(*it - 1))
                cuts.insert(*it);
            if (!isHidden(*it + 1))
                cuts.insert(*it + 1);
        }
        const auto runs = pieces(col.first, col.count, cuts);
        if (runs.size() == 1 && isHidden(col.first) == wasHidden)
            return;
        std::string out;
        for (const auto& [a, b] : runs) {
            Attrs attrs = col.attrs;
            setCount(attrs, m_prefixes, "number-columns-repeated", b - a + 1);
            if (isHidden(a))
                setAttr(attrs, m_prefixes, kTableNs, "visibility", "collapse");
            else
                removeAttr(attrs, kTableNs, "visibility");
            out += elementXml(tableName(col.local), attrs, inner(col));
        }
        m_replacements.push_back({col.start, col.end, std::move(out)});
    }

    bool rowHidden(long r, const Original& row) const {
        if (!m_layout || r > kMaxRow) {
            const std::string v = attrValue(row.attrs, kTableNs, "visibility");
            return v == "collapse" || v == "filter";
        }
        return m_sheet->hiddenRows().count(int(r)) > 0;
    }

    // Whether the file's merge state of cells in this group differs from
    // the model's somewhere in row r.
    std::set<long> mergeChanges(const Original& cell, long r) const {
        std::set<long> out;
        if (!m_layout || r > kMaxRow)
            return out;
        const bool covered = cell.local == "covered-table-cell";
        const long spanColumns =
            std::atol(attrValue(cell.attrs, kTableNs, "number-columns-spanned").c_str());
        const long spanRows =
            std::atol(attrValue(cell.attrs, kTableNs, "number-rows-spanned").c_str());
        const bool spans = spanColumns > 1 || spanRows > 1;
        const long end = std::min<long>(cell.first + cell.count, kMaxColumn + 1);
        auto differs = [&](long c) {
            const CellWriter::MergeState m = m_writer->mergeAt({int(r), int(c)});
            if (m.covered != covered)
                return true;
            if (!m.area)
                return spans;
            return std::max(1L, spanColumns) != m.area->right - m.area->left + 1 ||
                   std::max(1L, spanRows) != m.area->bottom - m.area->top + 1;
        };
        if (covered || spans) {
            for (long c = cell.first; c < end; ++c)
                if (differs(c))
                    out.insert(c);
            return out;
        }
        for (const Area& a : m_sheet->mergedAreas())
            if (a.top <= r && r <= a.bottom)
                for (long c = std::max<long>(a.left, cell.first);
                     c <= std::min<long>(a.right, end - 1); ++c)
                    out.insert(c);
        return out;
    }

    // Columns of row r that change, each with how.
    std::map<long, Edit> rowChanges(long r, const std::vector<Original>& cells) const {
        std::map<long, Edit> out;
        if (r <= kMaxRow)
            for (auto it = m_sheetEdits.lower_bound({int(r), 1});
                 it != m_sheetEdits.end() && it->first.row == r; ++it)
                out[it->first.column] = it->second;
        for (const Original& cell : cells)
            for (long c : mergeChanges(cell, r))
                out.try_emplace(c, Edit::Frame);
        return out;
    }

    void editRow(const Original& row) {
        const long end = row.first + row.count;
        std::set<long> special; // rows written one by one
        for (auto it = m_sheetEdits.lower_bound({int(std::min<long>(row.first, kMaxRow + 1)), 1});
             it != m_sheetEdits.end() && it->first.row < end; ++it)
            special.insert(it->first.row);
        if (m_layout) {
            for (const Area& a : m_sheet->mergedAreas())
                for (long r = std::max<long>(a.top, row.first);
                     r <= std::min<long>(a.bottom, end - 1); ++r)
                    special.insert(r);
            for (const Original& cell : m_cells)
                if (cell.local == "covered-table-cell" ||
                    !attrValue(cell.attrs, kTableNs, "number-columns-spanned").empty() ||
                    !attrValue(cell.attrs, kTableNs, "number-rows-spanned").empty())
                    for (long r = row.first; r < std::min<long>(end, kMaxRow + 1); ++r)
                        special.insert(r);
        }
        std::erase_if(special, [&](long r) { return rowChanges(r, m_cells).empty(); });
        std::set<long> cuts;
        for (long r : special) {
            cuts.insert(r);
            cuts.insert(r + 1);
        }
        if (m_layout) {
            const auto& hidden = m_sheet->hiddenRows();
            for (auto it = hidden.lower_bound(int(std::min<long>(row.first, kMaxRow + 1)));
                 it != hidden.end() && *it < end; ++it) {
                cuts.insert(*it);
                cuts.insert(*it + 1);
            }
        }
        // Merge neighbouring plain runs that look alike.
        struct Run {
            long first, last;
            bool special, hidden;
        };
        std::vector<Run> runs;
        for (const auto& [a, b] : pieces(row.first, row.count, cuts)) {
            const Run run{a, b, special.count(a) > 0, rowHidden(a, row)};
            if (!runs.empty() && !run.special && !runs.back().special &&
                runs.back().hidden == run.hidden)
                runs.back().last = b;
            else
                runs.push_back(run);
        }
        const std::string v = attrValue(row.attrs, kTableNs, "visibility");
        const bool wasHidden = v == "collapse" || v == "filter";
        if (runs.size() == 1 && !runs.front().special && runs.front().hidden == wasHidden)
            return;
        std::string out;
        for (const Run& run : runs) {
            Attrs attrs = row.attrs;
            setCount(attrs, m_prefixes, "number-rows-repeated", run.last - run.first + 1);
            if (run.hidden != wasHidden) {
                if (run.hidden)
                    setAttr(attrs, m_prefixes, kTableNs, "visibility", "collapse");
                else
                    removeAttr(attrs, kTableNs, "visibility");
            }
            const std::string body = run.special ? cellsOfRow(run.first) : std::string(inner(row));
            out += elementXml(tableName(row.local), attrs, body);
        }
        m_replacements.push_back({row.start, row.end, std::move(out)});
    }

    // Row r's cells, the changed ones rewritten, groups split around them.
    std::string cellsOfRow(long r) const {
        const std::map<long, Edit> changes = rowChanges(r, m_cells);
        std::string out;
        long next = 1;
        for (const Original& cell : m_cells) {
            const long end = cell.first + cell.count;
            next = end;
            auto it = changes.lower_bound(cell.first);
            if (it == changes.end() || it->first >= end) {
                out.append(m_content.substr(cell.start, cell.end - cell.start));
                continue;
            }
            long from = cell.first;
            while (from < end) {
                if (it != changes.end() && it->first == from) {
                    out += rewritten(cell, {int(r), int(from)}, it->second);
                    ++it;
                    ++from;
                    continue;
                }
                const long to = it != changes.end() && it->first < end ? it->first : end;
                Attrs attrs = cell.attrs;
                setCount(attrs, m_prefixes, "number-columns-repeated", to - from);
                out += elementXml(tableName(cell.local), attrs, inner(cell));
                from = to;
            }
        }
        // Written cells right of the cells the row has.
        for (auto it = changes.lower_bound(next); it != changes.end(); ++it) {
            if (it->first > next)
                out += m_writer->emptyCells(it->first - next);
            out += m_writer->freshCell({int(r), int(it->first)});
            next = it->first + 1;
        }
        return out;
    }

    std::string rewritten(const Original& cell, CellPos p, Edit edit) const {
        Attrs attrs = cell.attrs;
        removeAttr(attrs, kTableNs, "number-columns-repeated");
        std::string local = cell.local;
        if (m_layout)
            m_writer->applyMerge(local, attrs, p);
        if (edit == Edit::Frame)
            return elementXml(tableName(local), attrs, inner(cell));
        // Annotations and anything else but the text stay; the text is new.
        std::string body;
        for (const auto& [from, to] : cell.kept)
            body.append(m_content.substr(from, to - from));
        m_writer->fill(attrs, body, p, edit == Edit::Value,
                       cell.paragraphs ? &*cell.paragraphs : nullptr);
        return elementXml(tableName(local), attrs, body);
    }

    const Workbook& m_book;
    const OdsOrigin& m_origin;
    std::string_view m_content;
    XmlStream m_stream;
    std::map<const Worksheet*, EditMap> m_edits;
    Prefixes m_prefixes;
    std::vector<Replacement> m_replacements;
    std::vector<std::u16string> m_seen;

    int m_depth = 0;
    int m_spreadsheetDepth = -10;
    int m_tableDepth = -10;
    std::size_t m_tableStart = 0, m_lastTableEnd = 0, m_lastRowEnd = 0;
    bool m_removing = false;
    // The table being edited; null while copying one as it is.
    const Worksheet* m_sheet = nullptr;
    EditMap m_sheetEdits;
    bool m_layout = false;
    std::optional<CellWriter> m_writer;
    long m_rowNumber = 1, m_column = 1, m_cellColumn = 1;
    std::optional<Original> m_rowElement, m_columnElement, m_cell;
    std::vector<Original> m_cells;
    int m_cellDepth = 0;
    std::size_t m_childStart = 0;
};

} // namespace

std::optional<std::string> editContent(const Workbook& book, const OdsOrigin& origin,
                                       std::string_view content) {
    ContentEditor editor(book, origin, content);
    std::string edited = editor.run();
    if (!editor.changed())
        return std::nullopt;
    return edited;
}

} // namespace quillet::sheet::io::ods
