#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "cells/ascii.h"
#include "platform/text/utf8.h"
#include "sheet/io/ods.h"
#include "sheet/io/ods_formula.h"
#include "sheet/io/ods_styles.h"
#include "sheet/io/xml_stream.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

namespace {

using formula::CellContent;

constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
constexpr std::string_view kConfigNs = "urn:oasis:names:tc:opendocument:xmlns:config:1.0";

std::optional<double> parseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Days from 1970-01-01 to the date, for any proleptic Gregorian date.
long daysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

struct Date {
    long year = 1899;
    unsigned month = 12, day = 30;
};

// "2024-03-01" with an optional "T12:30:00.5"; nullopt for anything else.
std::optional<std::pair<Date, double>> parseDateTime(std::string_view text) {
    Date date;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    auto number = [&](long& out, std::size_t minDigits) {
        const char* from = p;
        auto [next, ec] = std::from_chars(p, end, out);
        if (ec != std::errc() || std::size_t(next - from) < minDigits)
            return false;
        p = next;
        return true;
    };
    long y = 0, m = 0, d = 0;
    if (!number(y, 4) || p >= end || *p++ != '-' || !number(m, 2) || p >= end || *p++ != '-' ||
        !number(d, 2) || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    date = {negative ? -y : y, unsigned(m), unsigned(d)};
    double seconds = 0;
    if (p < end && *p == 'T') {
        ++p;
        long h = 0, min = 0;
        if (!number(h, 2) || p >= end || *p++ != ':' || !number(min, 2))
            return std::nullopt;
        double s = 0;
        if (p < end && *p == ':') {
            ++p;
            auto [next, ec] = std::from_chars(p, end, s);
            if (ec != std::errc())
                return std::nullopt;
            p = next;
        }
        seconds = double(h) * 3600 + double(min) * 60 + s;
    }
    // A time zone, when written, is not the cell's business.
    if (p < end && *p != 'Z' && *p != '+' && *p != '-')
        return std::nullopt;
    return std::pair{date, seconds / 86400.0};
}

// An ISO 8601 duration, "PT12H30M00S", "-P1DT2H", as days.
std::optional<double> parseDuration(std::string_view text) {
    bool negative = false;
    if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    }
    if (!text.starts_with('P'))
        return std::nullopt;
    text.remove_prefix(1);
    double seconds = 0;
    bool inTime = false, any = false;
    while (!text.empty()) {
        if (text.front() == 'T') {
            inTime = true;
            text.remove_prefix(1);
            continue;
        }
        double value = 0;
        const auto [next, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || next == text.data() + text.size())
            return std::nullopt;
        const char unit = *next;
        text.remove_prefix(std::size_t(next - text.data()) + 1);
        if (unit == 'D' && !inTime)
            seconds += value * 86400;
        else if (unit == 'H' && inTime)
            seconds += value * 3600;
        else if (unit == 'M' && inTime)
            seconds += value * 60;
        else if (unit == 'S' && inTime)
            seconds += value;
        else
            return std::nullopt; // years, months and weeks have no fixed length
        any = true;
    }
    if (!any)
        return std::nullopt;
    return (negative ? -seconds : seconds) / 86400.0;
}

struct LoadedCell {
    CellPos pos;
    CellContent content;
    std::optional<CellContent> cached;
    std::optional<std::uint32_t> format; // into the workbook's formats
};

struct LoadedSheet {
    std::u16string name;
    bool isProtected = false;
    std::vector<LoadedCell> cells;
    std::vector<std::pair<int, int>> hiddenRows; // first, last
    std::vector<std::pair<int, int>> hiddenColumns;
    Areas merged;
    std::map<int, Worksheet::Width> columnWidths;
    std::map<int, double> rowHeights;
};

// A longer run of rows of one height is the file's filler down to the end
// of the sheet, not a height anyone chose.
constexpr long kLongestSizedRun = 1024;

std::string attributeText(const std::vector<XmlAttribute>& attributes, std::string_view ns,
                          std::string_view local) {
    const XmlAttribute* a = findAttribute(attributes, ns, local);
    return a ? std::string(a->value) : std::string();
}

// A repeat or span count: at least 1; the caller bounds it.
long countAttribute(const std::vector<XmlAttribute>& attributes, std::string_view local) {
    const XmlAttribute* a = findAttribute(attributes, kTableNs, local);
    if (!a)
        return 1;
    long n = 0;
    const auto [end, ec] = std::from_chars(a->value.data(), a->value.data() + a->value.size(), n);
    if (ec == std::errc::result_out_of_range)
        return long(kMaxRow) * 2; // past any sheet, which the bounds checks catch
    if (ec != std::errc() || end != a->value.data() + a->value.size() || n < 1)
        throw OdsError("the part content.xml: table:" + std::string(local) + " is \"" +
                       std::string(a->value) + "\", which is not a count");
    return n;
}

// content.xml, streamed: tables, their columns, rows and cells.
class ContentReader final : public XmlHandler {
public:
    // Repeated rows and columns cost nothing while they are empty, but what
    // they expand to is admitted by the file's budget before it is expanded.
    ContentReader(const ReadBudget& budget, OdsStyles& styles)
        : m_budget(budget), m_styles(styles) {}

    // Where the paragraphs' text goes.
    auto textSink() {
        return [this](std::size_t, std::string_view text) {
            m_text += text;
        };
    }

    std::vector<LoadedSheet> sheets;
    // The cells' number formats, each code once.
    std::vector<formula::NumberFormat> formats;
    formula::DateSystem dateSystem() const {
        return formula::DateSystem::fromNullDate(int(m_nullDate.year), int(m_nullDate.month),
                                                 int(m_nullDate.day));
    }

    void startElement(const XmlName& name, const std::vector<XmlAttribute>& atts) override {
        ++m_depth;
        if (m_skipFrom)
            return;
        if (m_stylesDepth) {
            m_styles.startElement(name, atts);
            return;
        }
        if (!m_inTable && name.is(kOfficeNs, "automatic-styles")) {
            m_stylesDepth = m_depth;
            return;
        }
        if (m_inCell) {
            cellChild(name, atts);
            return;
        }
        if (name.ns != kTableNs)
            return;
        if (!m_inTable) {
            if (name.local == "table") {
                m_inTable = true;
                m_tableDepth = m_depth;
                m_row = 1;
                m_column = 1;
                m_sheet = LoadedSheet();
                m_sheet.name =
                    quillet::text::decodeValidUtf8(attributeText(atts, kTableNs, "name"));
                m_sheet.isProtected = attributeText(atts, kTableNs, "protected") == "true";
                m_columnStyles.clear();
            } else if (name.local == "null-date") {
                if (auto d = parseDateTime(attributeText(atts, kTableNs, "date-value")))
                    m_nullDate = d->first;
            }
            return;
        }
        if (name.local == "table") {
            m_skipFrom = m_depth; // a table inside a table (in a shape): not the sheet's
        } else if (name.local == "table-column") {
            const long n = countAttribute(atts, "number-columns-repeated");
            const int last = int(std::min<long>(m_column + n - 1, kMaxColumn));
            if (attributeText(atts, kTableNs, "visibility") == "collapse" && m_column <= kMaxColumn)
                m_sheet.hiddenColumns.emplace_back(int(m_column), last);
            if (const auto width =
                    m_styles.columnWidth(attributeText(atts, kTableNs, "style-name")))
                for (long c = m_column; c <= last; ++c)
                    m_sheet.columnWidths[int(c)] = {*width, false};
            if (const std::string style = attributeText(atts, kTableNs, "default-cell-style-name");
                !style.empty() && m_column <= kMaxColumn)
                m_columnStyles.push_back({int(m_column), last, style});
            m_column += n;
        } else if (name.local == "table-row") {
            m_inRow = true;
            m_rowRepeat = countAttribute(atts, "number-rows-repeated");
            const std::string visibility = attributeText(atts, kTableNs, "visibility");
            m_rowHidden = visibility == "collapse" || visibility == "filter";
            if (const auto height = m_styles.rowHeight(attributeText(atts, kTableNs, "style-name"));
                height && m_rowRepeat <= kLongestSizedRun)
                for (long r = m_row; r < m_row + m_rowRepeat && r <= kMaxRow; ++r)
                    m_sheet.rowHeights[int(r)] = *height;
            m_column = 1;
            m_runs.clear();
        } else if (m_inRow && (name.local == "table-cell" || name.local == "covered-table-cell")) {
            startCell(atts);
        }
    }

    void endElement(const XmlName& name) override {
        if (m_stylesDepth) {
            if (m_depth == m_stylesDepth)
                m_stylesDepth = 0;
            else
                m_styles.endElement(name);
            --m_depth;
            return;
        }
        if (m_skipFrom) {
            if (m_depth == m_skipFrom)
                m_skipFrom = 0;
            --m_depth;
            return;
        }
        if (m_inCell) {
            if (m_depth == m_cellDepth)
                endCell();
            else if (m_depth == m_paragraphDepth) {
                m_folding.release(textSink());
                m_paragraphDepth = 0;
            }
        } else if (m_inTable && m_depth == m_tableDepth) {
            m_inTable = false;
            sheets.push_back(std::move(m_sheet));
        } else if (m_inRow && name.is(kTableNs, "table-row")) {
            endRow();
        }
        --m_depth;
    }

    void characters(std::string_view text) override {
        if (m_stylesDepth)
            m_styles.characters(text);
        if (!m_paragraphDepth || m_skipFrom)
            return;
        m_folding.append(text, 0, textSink());
    }

private:
    struct Run {
        long column;
        long count;
        std::optional<CellContent> content;
        std::optional<CellContent> cached;
        std::optional<std::pair<long, long>> span; // rows, columns
        std::optional<std::uint32_t> format;
    };
    struct ColumnStyle {
        int first, last;
        std::string style;
    };

    // The cell's own style, else its column's; nullopt for General.
    std::optional<std::uint32_t> formatOf(std::string style) {
        if (style.empty())
            for (const ColumnStyle& c : m_columnStyles)
                if (c.first <= m_column && m_column <= c.last)
                    style = c.style;
        if (style.empty())
            return std::nullopt;
        const std::u16string code = m_styles.formatCode(style);
        if (code.empty())
            return std::nullopt;
        auto [it, added] = m_formatIndex.try_emplace(code, std::uint32_t(formats.size()));
        if (added)
            formats.emplace_back(code);
        if (formats[it->second].isGeneral())
            return std::nullopt;
        return it->second;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw OdsError("the sheet \"" + quillet::text::toUtf8(m_sheet.name) + "\": " + what);
    }

    void startCell(const std::vector<XmlAttribute>& atts) {
        m_inCell = true;
        m_cellDepth = m_depth;
        m_repeat = countAttribute(atts, "number-columns-repeated");
        m_spanColumns = countAttribute(atts, "number-columns-spanned");
        m_spanRows = countAttribute(atts, "number-rows-spanned");
        m_valueType = attributeText(atts, kOfficeNs, "value-type");
        m_extType = attributeText(atts, kCalcExtNs, "value-type");
        const char* valueAttribute = m_valueType == "date"      ? "date-value"
                                     : m_valueType == "time"    ? "time-value"
                                     : m_valueType == "boolean" ? "boolean-value"
                                     : m_valueType == "string"  ? "string-value"
                                                                : "value";
        const XmlAttribute* value = findAttribute(atts, kOfficeNs, valueAttribute);
        m_hasValue = value != nullptr;
        m_value = value ? std::string(value->value) : std::string();
        m_formula = attributeText(atts, kTableNs, "formula");
        m_cellStyle = attributeText(atts, kTableNs, "style-name");
        m_text.clear();
        m_paragraphs = 0;
        m_paragraphDepth = 0;
    }

    void cellChild(const XmlName& name, const std::vector<XmlAttribute>& atts) {
        if (name.ns != kTextNs) {
            m_skipFrom = m_depth; // annotations, shapes: not the cell's text
            return;
        }
        if (!m_paragraphDepth) {
            if (name.local == "p" || name.local == "h") {
                if (m_paragraphs++ > 0)
                    m_text += '\n';
                m_paragraphDepth = m_depth;
                m_folding.start();
            }
            return; // lists and their items hold paragraphs
        }
        if (name.local == "note" || name.local == "ruby-text") {
            m_skipFrom = m_depth;
            return;
        }
        if (name.local != "s" && name.local != "tab" && name.local != "line-break")
            return; // spans, links: their text is the cell's
        m_folding.content(textSink());
        if (name.local == "s") {
            const XmlAttribute* c = findAttribute(atts, kTextNs, "c");
            long n = 1;
            if (c)
                std::from_chars(c->value.data(), c->value.data() + c->value.size(), n);
            m_text.append(std::size_t(std::clamp<long>(n, 1, 65535)), ' ');
        } else {
            m_text += name.local == "tab" ? '\t' : '\n';
        }
    }

    // The value the cell holds (a formula's cached one), from its attributes
    // and text; nullopt for an empty cell.
    std::optional<CellContent> value() const {
        const std::u16string text = quillet::text::decodeValidUtf8(m_text);
        if (m_extType == "error") {
            if (auto e = formula::parseErrorLiteral(text))
                return CellContent::error(*e);
        }
        if (m_valueType == "float" || m_valueType == "percentage" || m_valueType == "currency") {
            if (auto n = parseNumber(m_value))
                return CellContent::number(*n);
        } else if (m_valueType == "date") {
            if (auto d = parseDateTime(m_value))
                return CellContent::number(
                    double(daysFromCivil(d->first.year, d->first.month, d->first.day) -
                           daysFromCivil(m_nullDate.year, m_nullDate.month, m_nullDate.day)) +
                    d->second);
        } else if (m_valueType == "time") {
            if (auto t = parseDuration(m_value))
                return CellContent::number(*t);
        } else if (m_valueType == "boolean") {
            if (m_value == "true" || m_value == "false")
                return CellContent::boolean(m_value == "true");
        } else if (m_valueType == "string" && m_hasValue) {
            return CellContent::text(quillet::text::decodeValidUtf8(m_value));
        }
        // A value the type does not explain: the text as shown.
        if (m_paragraphs == 0)
            return std::nullopt;
        return CellContent::text(text);
    }

    void endCell() {
        m_inCell = false;
        Run run{m_column, m_repeat, value(), std::nullopt, {}, formatOf(m_cellStyle)};
        if (!m_formula.empty()) {
            if (auto formulaText = formulaFromOds(quillet::text::decodeValidUtf8(m_formula))) {
                run.cached = std::move(run.content);
                run.content = CellContent::formula(std::move(*formulaText));
            }
            // else a formula this program cannot say: its value stands
        }
        if (m_spanColumns > 1 || m_spanRows > 1)
            run.span = {m_spanRows, m_spanColumns};
        if (run.content || run.span)
            m_runs.push_back(std::move(run));
        m_column += m_repeat;
    }

    void endRow() {
        m_inRow = false;
        if (m_rowHidden && m_row <= kMaxRow)
            m_sheet.hiddenRows.emplace_back(int(m_row),
                                            int(std::min<long>(m_row + m_rowRepeat - 1, kMaxRow)));
        if (!m_runs.empty()) {
            if (m_row + m_rowRepeat - 1 > kMaxRow)
                fail("it has more rows than a sheet holds");
            // Counted before anything is expanded: a repeated row of values
            // must not fill the memory on its way to the limit.
            long cells = 0, merges = 0;
            for (const Run& run : m_runs) {
                cells += run.content ? run.count : 0;
                merges += run.span ? run.count : 0;
            }
            m_cellCount += std::uint64_t(cells) * std::uint64_t(m_rowRepeat);
            m_mergeCount += std::uint64_t(merges) * std::uint64_t(m_rowRepeat);
            m_budget.admitExpanded(m_cellCount, m_mergeCount);
            for (long r = m_row; r < m_row + m_rowRepeat; ++r)
                for (const Run& run : m_runs) {
                    if (run.column + run.count - 1 > kMaxColumn)
                        fail("a row has more cells than a sheet has columns");
                    for (long c = run.column; c < run.column + run.count; ++c)
                        add(run, CellPos{int(r), int(c)});
                }
        }
        m_row += m_rowRepeat;
    }

    void add(const Run& run, CellPos p) {
        if (run.span) {
            const Area a{p.row, p.column, int(std::min<long>(p.row + run.span->first - 1, kMaxRow)),
                         int(std::min<long>(p.column + run.span->second - 1, kMaxColumn))};
            m_sheet.merged.push_back(a);
        }
        if (run.content)
            m_sheet.cells.push_back({p, *run.content, run.cached, run.format});
    }

    int m_depth = 0;
    int m_skipFrom = 0; // depth of a subtree being skipped
    bool m_inTable = false;
    int m_tableDepth = 0;
    bool m_inRow = false;
    bool m_inCell = false;
    int m_cellDepth = 0;
    Date m_nullDate;
    LoadedSheet m_sheet;
    long m_row = 1, m_column = 1;
    long m_rowRepeat = 1;
    bool m_rowHidden = false;
    std::vector<Run> m_runs;
    const ReadBudget& m_budget;
    OdsStyles& m_styles;
    int m_stylesDepth = 0; // of office:automatic-styles while in it
    std::vector<ColumnStyle> m_columnStyles;
    std::map<std::u16string, std::uint32_t> m_formatIndex;
    std::string m_cellStyle;
    std::uint64_t m_cellCount = 0, m_mergeCount = 0;
    // The cell being read.
    long m_repeat = 1, m_spanColumns = 1, m_spanRows = 1;
    std::string m_valueType, m_extType, m_value, m_formula;
    bool m_hasValue = false;
    std::string m_text; // UTF-8, paragraphs joined with line breaks
    int m_paragraphs = 0;
    int m_paragraphDepth = 0;
    ParagraphFolding m_folding;
};

// styles.xml: its office:styles, where the cell styles that others name
// as their parent live, with their data styles.
class OfficeStylesReader final : public XmlHandler {
public:
    explicit OfficeStylesReader(OdsStyles& styles) : m_styles(styles) {}

    void startElement(const XmlName& name, const std::vector<XmlAttribute>& atts) override {
        ++m_depth;
        if (m_from)
            m_styles.startElement(name, atts);
        else if (name.is(kOfficeNs, "styles"))
            m_from = m_depth;
    }
    void endElement(const XmlName& name) override {
        if (m_from == m_depth)
            m_from = 0;
        else if (m_from)
            m_styles.endElement(name);
        --m_depth;
    }
    void characters(std::string_view text) override {
        if (m_from)
            m_styles.characters(text);
    }

private:
    OdsStyles& m_styles;
    int m_depth = 0;
    int m_from = 0;
};

// settings.xml: the active sheet and each sheet's cursor, from the first view.
class SettingsReader final : public XmlHandler {
public:
    std::u16string activeTable;
    std::map<std::u16string, CellPos> cursors;

    void startElement(const XmlName& name, const std::vector<XmlAttribute>& atts) override {
        m_path.push_back(attributeText(atts, kConfigNs, "name"));
        m_text.clear();
        if (name.is(kConfigNs, "config-item-map-entry") && m_path.size() >= 2 &&
            m_path[m_path.size() - 2] == "Views")
            ++m_views;
    }

    void endElement(const XmlName& name) override {
        if (name.is(kConfigNs, "config-item") && m_views == 1 && inViews()) {
            const std::string& item = m_path.back();
            const std::size_t depth = m_path.size();
            if (item == "ActiveTable" && m_path[depth - 3] == "Views")
                activeTable = quillet::text::decodeValidUtf8(m_text);
            else if ((item == "CursorPositionX" || item == "CursorPositionY") && depth >= 3 &&
                     m_path[depth - 3] == "Tables") {
                int n = 0;
                std::from_chars(m_text.data(), m_text.data() + m_text.size(), n);
                CellPos& p = cursors[quillet::text::decodeValidUtf8(m_path[depth - 2])];
                if (item == "CursorPositionX")
                    p.column = std::clamp(n + 1, 1, kMaxColumn);
                else
                    p.row = std::clamp(n + 1, 1, kMaxRow);
            }
        }
        m_path.pop_back();
    }

    void characters(std::string_view text) override { m_text += text; }

private:
    bool inViews() const {
        return std::find(m_path.begin(), m_path.end(), "Views") != m_path.end() &&
               m_path.size() >= 3;
    }

    std::vector<std::string> m_path; // config:name of each open element
    std::string m_text;
    int m_views = 0;
};

// Feeds one part to a handler, naming the part in any complaint.
void readPart(const ZipReader& zip, const std::string& part, XmlHandler& handler) {
    XmlStream stream(handler);
    try {
        zip.readChunks(part, [&](std::string_view chunk) { stream.feed(chunk, false); });
        stream.feed({}, true);
    } catch (const XmlStreamError& e) {
        throw OdsError(partFailure(part, e));
    }
}

// Looks for what makes a package unreadable here: not a spreadsheet, or
// encrypted.
class ManifestReader final : public XmlHandler {
public:
    bool encrypted = false;
    std::string rootType;

    void startElement(const XmlName& name, const std::vector<XmlAttribute>& atts) override {
        if (name.is(kManifestNs, "encryption-data"))
            encrypted = true;
        if (name.is(kManifestNs, "file-entry") &&
            attributeText(atts, kManifestNs, "full-path") == "/")
            rootType = attributeText(atts, kManifestNs, "media-type");
    }
    void endElement(const XmlName&) override {}
};

void checkPackage(const ZipReader& zip) {
    const auto mimetype = zip.find("mimetype");
    std::string type;
    if (mimetype)
        type = zip.read(*mimetype);
    const auto manifest = zip.find("META-INF/manifest.xml");
    if (!mimetype && !manifest)
        throw OdsError("it is not an OpenDocument package (it has neither a mimetype nor a "
                       "META-INF/manifest.xml)");
    ManifestReader m;
    if (manifest)
        readPart(zip, *manifest, m);
    if (type.empty())
        type = m.rootType;
    if (type != kSpreadsheetMime && type != std::string(kSpreadsheetMime) + "-template")
        throw OdsError("it is not an OpenDocument spreadsheet (its type is \"" + type + "\")");
    if (m.encrypted)
        throw OdsError("it is encrypted with a password, and this program cannot open "
                       "encrypted files");
    if (!zip.find("content.xml"))
        throw OdsError("the package has no content.xml");
}

std::unique_ptr<OdsOrigin> originOf(const ZipReader& zip, std::string bytes) {
    checkPackage(zip);
    auto origin = std::make_unique<OdsOrigin>();
    origin->bytes = std::move(bytes);
    origin->contentPart = *zip.find("content.xml");
    return origin;
}

} // namespace

void recordLayout(OdsOrigin& origin, const Workbook& book) {
    origin.tables.clear();
    for (const auto& slot : book.sheets())
        if (slot.worksheet)
            origin.tables.push_back({slot.worksheet->name(), slot.worksheet->layoutVersion()});
}

std::unique_ptr<OdsOrigin> readOdsOrigin(std::string bytes) {
    const std::string held = bytes;
    ZipReader zip(held);
    return originOf(zip, std::move(bytes));
}

ComPtr<Workbook> readOds(Application& app, std::string bytes, std::u16string name,
                         const ReadBudget& budget) {
    const std::string held = bytes;
    ZipReader zip(held, budget);
    std::unique_ptr<OdsOrigin> origin = originOf(zip, std::move(bytes));
    // The common styles first: the content's own build on them.
    OdsStyles styles;
    if (const auto part = zip.find("styles.xml")) {
        OfficeStylesReader common(styles);
        readPart(zip, *part, common);
    }
    ContentReader content(budget, styles);
    readPart(zip, origin->contentPart, content);
    std::vector<LoadedSheet>& loaded = content.sheets;
    if (loaded.empty())
        throw OdsError("the workbook has no sheets");
    for (std::size_t i = 0; i < loaded.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (formula::equalsIgnoringAsciiCase(loaded[i].name, loaded[k].name))
                throw OdsError("two sheets are named \"" + quillet::text::toUtf8(loaded[i].name) +
                               "\"");
    SettingsReader settings;
    if (const auto part = zip.find("settings.xml")) {
        try {
            readPart(zip, *part, settings);
        } catch (const OdsError&) {
            settings = SettingsReader(); // only the view: the cells open as they are
        }
    }

    ComPtr<Workbook> book = app.openWorkbook(std::move(name), loaded.front().name);
    book->setDateSystem(content.dateSystem());
    try {
        std::size_t active = 0;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            LoadedSheet& l = loaded[i];
            ComPtr<Worksheet> sheet =
                i == 0 ? book->sheets().front().worksheet : book->addWorksheet(l.name);
            sheet->loadMerges(std::move(l.merged));
            Worksheet::FormatTable formats;
            for (const LoadedCell& c : l.cells)
                if (c.format)
                    formats.set(c.pos, *c.format);
            sheet->loadNumberFormats(content.formats, std::move(formats));
            for (LoadedCell& c : l.cells)
                sheet->loadCell(c.pos, std::move(c.content), std::move(c.cached));
            sheet->loadSizes(std::move(l.columnWidths), std::move(l.rowHeights));
            for (const auto& [first, last] : l.hiddenRows)
                sheet->setRowsHidden(first, last, true);
            for (const auto& [first, last] : l.hiddenColumns)
                sheet->setColumnsHidden(first, last, true);
            if (const auto cursor = settings.cursors.find(l.name); cursor != settings.cursors.end())
                sheet->setSelection({Area::cell(cursor->second)}, cursor->second);
            sheet->setProtected(l.isProtected);
            sheet->clearChangedCells();
            if (l.name == settings.activeTable)
                active = i;
        }
        book->activateSheet(active);
    } catch (const host::Error& e) {
        app.closeWorkbook(book);
        throw OdsError("the workbook cannot be shown: " + quillet::text::toUtf8(e.description()));
    } catch (...) {
        app.closeWorkbook(book);
        throw;
    }
    recordLayout(*origin, *book);
    book->setOrigin(std::move(origin));
    book->setModified(false);
    return book;
}

} // namespace quillet::sheet::io
