#include <algorithm>
#include <charconv>

#include "cells/a1.h"
#include "cells/ascii.h"
#include "cells/tokenizer.h"
#include "platform/text/utf8.h"
#include "sheet/io/formula_file.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_encoding.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

namespace {

using formula::CellContent;

// Maps relationship ids to targets resolved against `sourcePart`. A package without the .rels part
// gives an empty map, not an error.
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
        // An external target is no part of the package and stays as written, so users of the map
        // check `external` before looking a target up.
        rel.target = rel.external ? target : resolveTarget(sourcePart, target);
        // emplace() keeps the first entry when an id is repeated.
        out.emplace(rel.id, std::move(rel));
    }
    return out;
}

// The whole text must be a number once outer spaces and leading plus signs are gone, as
// from_chars() takes neither: " +2.5 " gives 2.5, while "2.5x", an empty text and a value too
// large for a double give nullopt.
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

// Text as the file holds it. Most is plain ASCII without an escape:
// widened in a buffer kept from one text to the next, it costs no string
// of its own.
class TextReader {
public:
    // A byte with its high bit set belongs to a non-ASCII character, and "_x" may begin an escape
    // such as _x000D_. Both go through decodeCellText(); the rest can be widened byte by byte.
    CellContent content(std::string_view utf8) {
        const bool plain =
            std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }) &&
            utf8.find("_x") == std::string_view::npos;
        if (!plain)
            return CellContent::text(decodeCellText(utf8));
        m_units.resize(utf8.size());
        std::copy(utf8.begin(), utf8.end(), m_units.begin());
        return CellContent::text(m_units);
    }

private:
    // Scratch space: each plain text overwrites the one before, and resize() reuses the memory
    // already there.
    std::u16string m_units;
};

struct LoadedSheet {
    std::u16string name;
    bool chart = false;
    bool isProtected = false;
    Worksheet::CellTable cells;
    std::map<CellPos, CellContent> cached;       // of formula cells
    std::vector<std::pair<int, int>> hiddenRows; // first, last
    std::vector<std::pair<int, int>> hiddenColumns;
    Areas merged;
    Areas arrays; // array formulas of more than one cell
    Areas selection;
    std::optional<CellPos> activeCell;
    Worksheet::FormatTable formats;     // index into the workbook's formats
    std::map<int, Worksheet::Width> columnWidths;
    std::map<int, double> rowHeights;
};

// The number formats of styles.xml: what each cell style (xf) shows
// numbers with, as indexes into one list of parsed formats.
struct CellStyles {
    std::vector<formula::NumberFormat> formats;
    std::vector<std::uint32_t> formatOfStyle; // by xf index
};

CellStyles readCellStyles(const ZipReader& zip, const std::string& part) {
    CellStyles out;
    pugi::xml_document doc;
    parsePart(doc, zip.read(part), part);
    const pugi::xml_node root = doc.document_element();
    std::map<int, std::u16string> custom;
    for (const pugi::xml_node& f : childElements(childElement(root, "numFmts"), "numFmt"))
        custom[f.attribute("numFmtId").as_int(-1)] =
            quillet::text::decodeValidUtf8(f.attribute("formatCode").value());
    std::map<int, std::uint32_t> indexOfId;
    for (const pugi::xml_node& xf : childElements(childElement(root, "cellXfs"), "xf")) {
        const int id = xf.attribute("numFmtId").as_int(0);
        auto known = indexOfId.find(id);
        if (known == indexOfId.end()) {
            std::u16string code;
            if (const auto c = custom.find(id); c != custom.end())
                code = c->second;
            else if (const auto builtin = formula::builtinFormatCode(id))
                code = std::u16string(*builtin);
            // else an id that only some locales define: General
            known = indexOfId.emplace(id, std::uint32_t(out.formats.size())).first;
            out.formats.emplace_back(code);
        }
        out.formatOfStyle.push_back(known->second);
    }
    return out;
}

// Splits at spaces: "A1:B2 D4" gives two areas. Pieces that are not area names are skipped, so a
// damaged selection does not stop the file from opening.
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

// An absent attribute arrives as empty text and counts as false.
bool xmlTrue(std::string_view v) {
    return v == "1" || v == "true";
}

// The fallback also covers empty text, trailing characters such as "12a" and numbers too large for
// an int.
int intOr(std::string_view text, int fallback) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// Larger array formulas than this are refused: each of their cells is a
// cell of the model.
constexpr std::int64_t kLargestArray = 1'000'000;
// Counts row elements read, not row numbers, so a sparse sheet reports by the work done.
constexpr std::size_t kRowsPerReport = 4096;

// A worksheet part read in one pass: cells go to the model's list as their
// elements close; nothing of the XML is kept.
class SheetReader final : public PartReader {
public:
    SheetReader(const std::vector<CellContent>& shared, const CellStyles& styles, LoadedSheet& out,
                std::function<void(std::size_t at)> progress)
        : m_shared(shared), m_styles(styles), m_out(out), m_progress(std::move(progress)) {}

    // Call once, after the last piece has been fed. A shared formula's cell may stand before the
    // cell that holds the text, and which cells of an array the file left out is known at the end.
    void finish() {
        chooseSelection();
        resolveShared();
        fillArrays();
    }

private:
    enum class El : unsigned char {
        Other,
        Cols,
        Col,
        SheetData,
        Row,
        C,
        V,
        F,
        Is,
        IsT,
        IsR,
        IsRT,
        SheetViews,
        SheetView,
        MergeCells,
        MergeCell
    };

    El parentEl() const { return m_stack.empty() ? El::Other : m_stack.back(); }

    void startElement(const XmlName& name, const std::vector<XmlAttribute>& attributes) override {
        const std::string_view local = name.local;
        const std::size_t depth = m_stack.size(); // of the new element, from 0 for the root
        El el = El::Other;
        const El parent = parentEl();
        if (depth == 1) {
            if (local == "sheetData")
                el = El::SheetData;
            else if (local == "cols")
                el = El::Cols;
            else if (local == "sheetViews")
                el = El::SheetViews;
            else if (local == "mergeCells")
                el = El::MergeCells;
            else if (local == "sheetProtection")
                m_out.isProtected = xmlTrue(attributeOf(attributes, "sheet"));
        } else if (parent == El::SheetData && local == "row") {
            el = El::Row;
            startRow(attributes);
        } else if (parent == El::Row && local == "c") {
            el = El::C;
            startCell(attributes);
        } else if (parent == El::C) {
            if (local == "v") {
                el = El::V;
                m_hasV = true;
            } else if (local == "f") {
                el = El::F;
                m_hasF = true;
                m_fType = attributeOf(attributes, "t");
                m_fSi = intOr(attributeOf(attributes, "si"), -1);
                m_fRef = attributeOf(attributes, "ref");
            } else if (local == "is") {
                el = El::Is;
                m_hasIs = true;
            }
        } else if (parent == El::Is) {
            el = local == "t" ? El::IsT : local == "r" ? El::IsR : El::Other;
        } else if (parent == El::IsR && local == "t") {
            el = El::IsRT;
        } else if (parent == El::Cols && local == "col") {
            const int first = intOr(attributeOf(attributes, "min"), 0);
            const int last = std::min(intOr(attributeOf(attributes, "max"), 0), kMaxColumn);
            if (first >= 1 && first <= last) {
                if (xmlTrue(attributeOf(attributes, "hidden")))
                    m_out.hiddenColumns.emplace_back(first, last);
                if (const auto width = parseDouble(attributeOf(attributes, "width"));
                    width && *width > 0 && *width < 65536)
                    for (int c = first; c <= last; ++c)
                        m_out.columnWidths[c] = {*width, true};
            }
        } else if (parent == El::MergeCells && local == "mergeCell") {
            if (auto a = parseAreaName(attributeOf(attributes, "ref")); a && a->count() > 1)
                m_out.merged.push_back(*a);
        } else if (parent == El::SheetViews && local == "sheetView") {
            el = ++m_views == 1 ? El::SheetView : El::Other;
        } else if (parent == El::SheetView) {
            if (local == "pane") {
                m_activePane = attributeOf(attributes, "activePane");
                if (m_activePane.empty())
                    m_activePane = "bottomRight";
            } else if (local == "selection") {
                std::string pane(attributeOf(attributes, "pane"));
                m_selections.push_back({pane.empty() ? "topLeft" : pane,
                                        std::string(attributeOf(attributes, "sqref")),
                                        std::string(attributeOf(attributes, "activeCell"))});
            }
        }
        m_stack.push_back(el);
    }

    void endElement(const XmlName&) override {
        const El el = m_stack.back();
        // Popped first, so parentEl() is the enclosing element again by the time endCell() runs.
        m_stack.pop_back();
        if (el == El::C)
            endCell();
    }

    void characters(std::string_view chars) override {
        switch (parentEl()) {
        case El::V:
            m_v += chars;
            break;
        case El::F:
            m_f += chars;
            break;
        case El::IsT:
        case El::IsRT:
            m_is += chars;
            break;
        default:
            break;
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw XlsxError("the part " + part() + ": " + what);
    }

    void startRow(const std::vector<XmlAttribute>& attributes) {
        bool has = false;
        const std::string_view r = attributeOf(attributes, "r", &has);
        const int number = has ? intOr(r, -1) : m_row + 1;
        if (number < 1 || number > kMaxRow)
            fail("a row number is out of range");
        // One cell, one place: rows must come in order, each once.
        if (number <= m_row)
            fail("row " + std::to_string(number) + " comes twice or out of order");
        if (m_progress && ++m_rows % kRowsPerReport == 0)
            m_progress(tagBegin());
        m_row = number;
        m_column = 0;
        if (const auto height = parseDouble(attributeOf(attributes, "ht"));
            height && *height >= 0 && *height < 65536)
            m_out.rowHeights[number] = *height;
        if (xmlTrue(attributeOf(attributes, "hidden"))) {
            if (!m_out.hiddenRows.empty() && m_out.hiddenRows.back().second == number - 1)
                m_out.hiddenRows.back().second = number;
            else
                m_out.hiddenRows.emplace_back(number, number);
        }
        while (!m_activeArrays.empty() && m_activeArrays.front().area.bottom < number)
            m_activeArrays.erase(m_activeArrays.begin());
    }

    void startCell(const std::vector<XmlAttribute>& attributes) {
        CellPos pos{m_row, m_column + 1};
        bool has = false;
        const std::string_view ref = attributeOf(attributes, "r", &has);
        if (has) {
            const auto p = parseCellName(ref);
            if (!p)
                fail("the cell reference \"" + std::string(ref) + "\" is malformed");
            if (p->row != m_row)
                fail("the cell " + std::string(ref) + " is written in row " +
                     std::to_string(m_row));
            if (p->column <= m_column)
                fail("the cell " + cellName(*p) + " comes twice or out of order");
            pos = *p;
        }
        if (pos.column > kMaxColumn)
            fail("a cell is beyond the last column");
        m_column = pos.column;
        m_pos = pos;
        m_type = attributeOf(attributes, "t");
        const int style = intOr(attributeOf(attributes, "s"), -1);
        if (style >= 0 && std::size_t(style) < m_styles.formatOfStyle.size())
            if (const std::uint32_t f = m_styles.formatOfStyle[std::size_t(style)];
                !m_styles.formats[f].isGeneral())
                m_out.formats.set(pos, f);
        m_hasV = m_hasF = m_hasIs = false;
        m_v.clear();
        m_f.clear();
        m_is.clear();
        m_fType.clear();
        m_fRef.clear();
        m_fSi = -1;
    }

    // The value the file gives for the cell in hand, or nullopt when it has none, as with a cell
    // that carries formatting alone.
    std::optional<CellContent> value() {
        if (m_type == "inlineStr")
            return m_text.content(m_is);
        const std::string_view text = m_v;
        // An empty <v> counts as no value, except for type "str", where it is an empty text
        // result.
        if (!m_hasV || (text.empty() && m_type != "str"))
            return std::nullopt;
        if (m_type == "s") {
            // The index must be whole and within the table: with 3 strings, "2" is the last one
            // accepted, while "3" and "1.5" fail.
            const auto index = parseDouble(text);
            if (!index || *index < 0 || *index >= double(m_shared.size()) ||
                *index != double(std::size_t(*index)))
                fail("the cell " + cellName(m_pos) + " names a shared string that does not exist");
            return m_shared[std::size_t(*index)]; // the one text, shared
        }
        // Type "d" is a date written as text, and it is kept as text.
        if (m_type == "str" || m_type == "d")
            return m_text.content(text);
        if (m_type == "b")
            return CellContent::boolean(text == "1" || text == "true");
        if (m_type == "e") {
            const std::u16string literal = quillet::text::decodeValidUtf8(text);
            if (auto e = formula::parseErrorLiteral(literal))
                return CellContent::error(*e);
            return CellContent::text(literal); // an error value newer than ours
        }
        const auto number = parseDouble(text);
        if (!number)
            fail("the cell " + cellName(m_pos) + " holds \"" + std::string(text) +
                 "\", which is not a number");
        return CellContent::number(*number);
    }

    // Sorts the finished cell into one of three cases: a member of a shared formula without text
    // of its own, a cell with its own formula, or a cell with a value that may lie inside an array
    // begun earlier.
    void endCell() {
        std::optional<CellContent> v = value();
        if (m_hasF && m_fType == "shared" && m_f.empty()) {
            // Holds its value until its group's formula is known.
            if (v)
                m_out.cells.set(m_pos, *v);
            // The value is kept here as well, so that it can become the formula's cached result
            // once the formula is known.
            m_dependents.push_back({m_pos, m_fSi, std::move(v)});
            return;
        }
        // A data table cell is not stored under its own formula text; it goes on to the checks
        // below with the value the file gave.
        if (m_hasF && !m_f.empty() && m_fType != "dataTable") {
            std::u16string text = formulaFromFile(decodeCellText(m_f));
            // The cell with the text is noted for its group and also stored as a formula below.
            if (m_fType == "shared")
                m_masters[m_fSi] = {m_pos, text};
            if (m_fType == "array")
                startArray(text);
            storeFormula(m_pos, CellContent::formula(text), std::move(v));
            return;
        }
        // A cell without its own formula inside an array takes the array's text, and its value in
        // the file becomes the cached result.
        for (const Array& a : m_activeArrays)
            if (a.area.contains(m_pos)) {
                storeFormula(m_pos, CellContent::formula(a.text), std::move(v));
                return;
            }
        if (v)
            m_out.cells.set(m_pos, std::move(*v));
    }

    // Replaces what the cell held: for a shared formula, this is where the provisional constant
    // gives way to the formula.
    void storeFormula(CellPos p, CellContent formula, std::optional<CellContent> cached) {
        m_out.cells.set(p, std::move(formula));
        if (cached)
            m_out.cached.insert_or_assign(p, std::move(*cached));
    }

    void startArray(const std::u16string& text) {
        const auto area = parseAreaName(m_fRef);
        // An area that does not start at this cell is not taken as an array either; endCell()
        // still stores the formula for the cell itself.
        if (!area || area->count() <= 1 || area->topLeft() != m_pos)
            return; // one cell's array is an ordinary formula
        // Refused here, before fillArrays() would create a cell for each position of the area.
        if (area->count() > kLargestArray)
            fail("the array formula at " + cellName(m_pos) + " covers " +
                 std::to_string(area->count()) + " cells, more than the " +
                 std::to_string(kLargestArray) + " this program holds");
        m_out.arrays.push_back(*area);
        m_arrays.push_back({*area, text});
        m_activeArrays.push_back(m_arrays.back());
        // Sorted after each addition because startRow() drops finished arrays from the front.
        std::sort(m_activeArrays.begin(), m_activeArrays.end(),
                  [](const Array& a, const Array& b) { return a.area.bottom < b.area.bottom; });
    }

    // An array's cells the file left out still belong to it; a cell the
    // file gave to a shared formula stays that formula's, even without one.
    void fillArrays() {
        // tryEmplace() leaves cells the file wrote as they are. Cells added here have a formula
        // but no cached value.
        for (const Array& a : m_arrays) {
            const CellContent text = CellContent::formula(a.text);
            for (int r = a.area.top; r <= a.area.bottom; ++r)
                for (int c = a.area.left; c <= a.area.right; ++c)
                    if (!isDependent({r, c}))
                        m_out.cells.tryEmplace({r, c}, text);
        }
    }

    // The dependents come in the order of their cells.
    bool isDependent(CellPos p) const {
        const auto at =
            std::lower_bound(m_dependents.begin(), m_dependents.end(), p,
                             [](const Dependent& d, const CellPos& q) { return d.pos < q; });
        return at != m_dependents.end() && at->pos == p;
    }

    // Takes the selection of the active pane, or the first one listed if that pane has none. For
    // panes "topRight" and "bottomRight" with "bottomRight" active, the first is held until the
    // match replaces it.
    void chooseSelection() {
        const std::string wanted = m_activePane.empty() ? "topLeft" : m_activePane;
        const Selection* chosen = nullptr;
        for (const Selection& s : m_selections)
            if (s.pane == wanted || !chosen)
                chosen = &s;
        if (!chosen)
            return;
        m_out.selection = parseSqref(chosen->sqref);
        if (auto p = parseCellName(chosen->activeCell))
            m_out.activeCell = *p;
        // An active cell without a readable selection becomes the selection itself.
        if (m_out.selection.empty() && m_out.activeCell)
            m_out.selection.push_back(Area::cell(*m_out.activeCell));
    }

    // A shared formula's other cells write only its group number; their
    // text is the first cell's, with relative references moved along.
    void resolveShared() {
        for (Dependent& d : m_dependents) {
            const auto master = m_masters.find(d.si);
            if (master == m_masters.end())
                continue; // keeps its cached value as a constant
            // The offset is this cell minus the master's: a master in C1 and a dependent in C3
            // give 2 rows and 0 columns. If the text cannot be moved, the value stored by
            // endCell() stays as a constant.
            if (auto text = moved(master->second.text, d.pos.row - master->second.pos.row,
                                  d.pos.column - master->second.pos.column))
                storeFormula(d.pos, CellContent::formula(*text), std::move(d.cached));
        }
    }

    // Rewrites the reference tokens and copies the rest as it stands. Moved by 2 rows, "=A1+$B$1"
    // becomes "=A3+$B$1". Gives nullopt when the text does not tokenize or a reference would leave
    // the sheet.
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
            // The last '!' is the separator, as a quoted sheet name may contain one itself. The
            // prefix is put back unchanged, because moving a formula does not change the sheet it
            // refers to.
            const auto bang = t.text.rfind(u'!');
            const std::u16string prefix =
                bang == std::u16string::npos ? std::u16string() : t.text.substr(0, bang + 1);
            auto area = formula::parseArea(bang == std::u16string::npos
                                               ? std::u16string_view(t.text)
                                               : std::u16string_view(t.text).substr(bang + 1));
            if (!area)
                return std::nullopt;
            // Absolute parts, written with '$', stay put. The result tells whether the reference
            // is still on the sheet.
            auto shift = [](formula::CellRef& ref, int dr, int dc, bool rowsToo, bool columnsToo) {
                if (rowsToo && !ref.absRow)
                    ref.row += dr;
                if (columnsToo && !ref.absColumn)
                    ref.column += dc;
                return ref.row >= 1 && ref.row <= kMaxRow && ref.column >= 1 &&
                       ref.column <= kMaxColumn;
            };
            // A reference to whole columns already spans the rows and must not shift down; one to
            // whole rows must not shift sideways.
            const bool rowsToo = !area->spansAllRows();
            const bool columnsToo = !area->spansAllColumns();
            if (!shift(area->first, rows, columns, rowsToo, columnsToo) ||
                !shift(area->last, rows, columns, rowsToo, columnsToo))
                return std::nullopt;
            out += prefix + formula::formatArea(*area);
        }
        return out;
    }

    // The cell of a shared formula that carries the text, and the place its relative references
    // are counted from.
    struct Master {
        CellPos pos;
        std::u16string text;
    };
    struct Array {
        Area area;
        std::u16string text;
    };
    // A cell of a shared formula that writes only its group's number.
    struct Dependent {
        CellPos pos;
        int si;
        std::optional<CellContent> cached;
    };
    struct Selection {
        std::string pane, sqref, activeCell;
    };

    const std::vector<CellContent>& m_shared;
    const CellStyles& m_styles;
    LoadedSheet& m_out;
    std::function<void(std::size_t)> m_progress;
    std::size_t m_rows = 0;
    std::vector<El> m_stack;
    // The last row and column read, 0 before the first, so that a first row or cell without a
    // number becomes 1.
    int m_row = 0;
    int m_column = 0;
    int m_views = 0;
    // The cell in hand.
    CellPos m_pos;
    std::string m_type;
    bool m_hasV = false, m_hasF = false, m_hasIs = false;
    std::string m_v, m_f, m_is;
    std::string m_fType, m_fRef;
    int m_fSi = -1;
    TextReader m_text;

    std::string m_activePane;
    std::vector<Selection> m_selections;
    std::map<int, Master> m_masters;
    std::vector<Dependent> m_dependents;
    std::vector<Array> m_arrays;
    std::vector<Array> m_activeArrays; // by bottom row
};

// The shared strings, one <si> at a time.
class SharedStringsReader final : public PartReader {
public:
    explicit SharedStringsReader(std::vector<CellContent>& out) : m_out(out) {}

private:
    // <t> of the item and of each rich-text run; phonetic runs (<rPh>) are
    // a reading aid, not the text.
    void startElement(const XmlName& name, const std::vector<XmlAttribute>&) override {
        const std::string_view local = name.local;
        ++m_depth;
        if (m_depth == 2 && local == "si")
            m_text.clear();
        // With the root at depth 1 and the item at 2, a <t> counts at depth 3, or at depth 4
        // inside a run. A <t> in a phonetic run is also at depth 4, but m_inRun is false there.
        m_inText = local == "t" && (m_depth == 3 || (m_depth == 4 && m_inRun));
        if (m_depth == 3)
            m_inRun = local == "r";
    }
    void endElement(const XmlName&) override {
        // An item without text still adds an entry; skipping it would shift the index of the
        // strings after it.
        if (m_depth == 2)
            m_out.push_back(m_reader.content(m_text));
        if (m_depth == 3)
            m_inRun = false;
        m_inText = false;
        --m_depth;
    }
    void characters(std::string_view chars) override {
        if (m_inText)
            m_text += chars;
    }

    std::vector<CellContent>& m_out;
    std::string m_text;
    TextReader m_reader;
    int m_depth = 0;
    bool m_inRun = false;
    bool m_inText = false;
};

// The workbook part is found by relationship kind, not by a fixed name. The two errors tell a
// package without root relationships from one that has them but names no workbook.
std::string mainPart(const ZipReader& zip) {
    const auto rels = readRelationships(zip, "");
    for (const auto& [id, rel] : rels)
        if (rel.kind == "officeDocument" && !rel.external)
            return rel.target;
    if (!zip.find("_rels/.rels"))
        throw XlsxError("it is not a spreadsheet package (it has no _rels/.rels)");
    throw XlsxError("the package names no workbook part");
}

std::vector<CellContent> readSharedStrings(const ZipReader& zip, const std::string& part) {
    std::vector<CellContent> out;
    SharedStringsReader reader(out);
    feedPart(zip, part, [&](std::string_view piece, bool last) { reader.feed(piece, last, part); });
    return out;
}

// `origin` goes on to live with the workbook; the relationships and the parsed workbook part serve
// the opening alone.
struct Structure {
    std::unique_ptr<XlsxOrigin> origin;
    std::map<std::string, Relationship> workbookRels;
    pugi::xml_document workbook;
};

// `zip` must read from a different copy than `bytes`, which is moved into the origin at the start.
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
    // When the part does not exist, the name it would have is recorded instead, so the field is
    // filled either way.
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
    // A sheet without a usable part is listed too, with `part` left empty, so positions here agree
    // with the file's tab numbers.
    for (const pugi::xml_node& sheet : childElements(sheets, "sheet")) {
        XlsxOrigin::SheetPart part;
        part.name = quillet::text::decodeValidUtf8(sheet.attribute("name").value());
        o.maxSheetId = std::max(o.maxSheetId, sheet.attribute("sheetId").as_uint());
        // attributeNamed() finds "r:id" under whatever prefix the file uses, and does not mistake
        // "sheetId" for it.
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

// Sheets are matched by name. A chart has no worksheet, and a sheet the model does not hold is not
// found; both keep the version they had.
void recordLayout(XlsxOrigin& origin, const Workbook& book) {
    for (auto& part : origin.sheets)
        if (const auto index = book.findSheet(part.name))
            if (const auto& sheet = book.sheets()[*index].worksheet)
                part.layoutVersion = sheet->layoutVersion();
}

std::unique_ptr<XlsxOrigin> readOrigin(std::string bytes) {
    // The origin takes over `bytes` while the reader is still in use, so the reader works on this
    // copy.
    const std::string copy = bytes;
    ZipReader zip(copy);
    return readStructure(zip, std::move(bytes)).origin;
}

ComPtr<Workbook> readXlsx(Application& app, std::string bytes, std::u16string name,
                          ReadBudget budget, const std::function<void(double)>& progress) {
    // The reader points into `held`; the origin keeps its own copy.
    const std::string held = bytes;
    ZipReader zip(held, budget);
    Structure s = readStructure(zip, std::move(bytes));

    std::vector<CellContent> shared;
    CellStyles styles;
    for (const auto& [id, rel] : s.workbookRels) {
        if (rel.kind == "sharedStrings" && !rel.external)
            if (const auto part = zip.find(rel.target))
                shared = readSharedStrings(zip, *part);
        if (rel.kind == "styles" && !rel.external)
            if (const auto part = zip.find(rel.target))
                styles = readCellStyles(zip, *part);
    }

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
        if (part.chart) {
            pugi::xml_document doc;
            parsePart(doc, zip.read(part.part), part.part);
            sheet.isProtected = childElement(doc.document_element(), "sheetProtection")
                                    .attribute("content")
                                    .as_bool();
        } else {
            const double done = double(loaded.size()), count = double(s.origin->sheets.size());
            const double size = double(std::max<std::uint64_t>(zip.inflatedSize(part.part), 1));
            SheetReader reader(shared, styles, sheet, [&](std::size_t at) {
                if (progress)
                    progress(std::min(1.0, (done + double(at) / size) / count));
            });
            feedPart(zip, part.part, [&](std::string_view piece, bool last) {
                reader.feed(piece, last, part.part);
            });
            reader.finish();
        }
        modelIndex.push_back(loaded.size());
        loaded.push_back(std::move(sheet));
    }
    if (loaded.empty())
        throw XlsxError("the workbook has no sheets");
    for (std::size_t i = 0; i < loaded.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (formula::equalsIgnoringAsciiCase(loaded[i].name, loaded[k].name))
                throw XlsxError("two sheets are named \"" + quillet::text::toUtf8(loaded[i].name) +
                                "\"");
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
    if (xmlTrue(childElement(s.workbook.document_element(), "workbookPr")
                    .attribute("date1904")
                    .value()))
        book->setDateSystem(formula::DateSystem::excel1904());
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
            for (const Area& a : l.arrays)
                sheet->loadArray(a);
            sheet->loadNumberFormats(styles.formats, std::move(l.formats));
            sheet->loadCells(std::move(l.cells), std::move(l.cached));
            sheet->loadSizes(std::move(l.columnWidths), std::move(l.rowHeights));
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
        throw XlsxError("the workbook cannot be shown: " + quillet::text::toUtf8(e.description()));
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
