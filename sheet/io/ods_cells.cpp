#include "sheet/io/ods_cells.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/text/utf8.h"
#include "sheet/calculation.h"
#include "sheet/io/ods.h"
#include "sheet/io/ods_formula.h"
#include "sheet/io/ods_paragraphs.h"

namespace quillet::sheet::io::ods {

namespace {

using formula::CellContent;
using Kind = CellContent::Kind;

std::string numberXml(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// The attributes and paragraphs that say a value: a constant, or a
// formula's result.
void appendValue(Attrs& attrs, std::string& inner, const CellContent& value,
                 std::u16string_view shown, bool result, const Prefixes& prefixes,
                 const CellParagraphs* kept) {
    switch (value.kind()) {
    case Kind::Number:
        setAttr(attrs, prefixes, kOfficeNs, "value-type", "float");
        setAttr(attrs, prefixes, kOfficeNs, "value", numberXml(value.numberValue()));
        inner += paragraphsXml(shown, prefixes);
        break;
    case Kind::Boolean:
        setAttr(attrs, prefixes, kOfficeNs, "value-type", "boolean");
        setAttr(attrs, prefixes, kOfficeNs, "boolean-value",
                value.booleanValue() ? "true" : "false");
        inner += paragraphsXml(shown, prefixes);
        break;
    case Kind::Text: {
        setAttr(attrs, prefixes, kOfficeNs, "value-type", "string");
        if (result)
            setAttr(attrs, prefixes, kOfficeNs, "string-value",
                    quillet::text::toUtf8(withoutXmlForbidden(value.textValue())));
        const std::optional<std::string> structured =
            kept ? kept->write(value.textValue(), prefixes) : std::nullopt;
        inner += structured ? *structured : paragraphsXml(value.textValue(), prefixes);
        break;
    }
    case Kind::Error:
        if (!result) // OpenDocument has no error constants: a formula gives one
            setAttr(attrs, prefixes, kTableNs, "formula",
                    "of:=" + quillet::text::toUtf8(formula::errorText(value.errorValue())));
        break;
    case Kind::Empty:
    case Kind::Formula:
        break;
    }
}

constexpr std::string_view kValueAttributes[] = {
    "value-type", "value", "date-value", "time-value", "boolean-value", "string-value", "currency"};

void removeValue(Attrs& attrs) {
    for (std::string_view local : kValueAttributes)
        removeAttr(attrs, kOfficeNs, local);
    removeAttr(attrs, kCalcExtNs, "value-type");
}

} // namespace

Attrs copyAttrs(const std::vector<XmlAttribute>& attributes) {
    Attrs out;
    for (const XmlAttribute& a : attributes)
        out.push_back({std::string(a.name.ns), std::string(a.name.local),
                       std::string(a.name.prefix), std::string(a.value)});
    return out;
}

void removeAttr(Attrs& attrs, std::string_view ns, std::string_view local) {
    std::erase_if(attrs, [&](const Attr& a) { return a.ns == ns && a.local == local; });
}

std::string attrValue(const Attrs& attrs, std::string_view ns, std::string_view local) {
    for (const Attr& a : attrs)
        if (a.ns == ns && a.local == local)
            return a.value;
    return {};
}

void Prefixes::declare(std::string_view prefix, std::string_view ns) {
    m_byNs.try_emplace(std::string(ns), std::string(prefix));
}

std::string Prefixes::of(std::string_view ns) const {
    if (const auto it = m_byNs.find(std::string(ns)); it != m_byNs.end())
        return it->second;
    if (ns == kTableNs)
        return "table";
    if (ns == kOfficeNs)
        return "office";
    return "text"; // the only other namespace written
}

std::string Prefixes::name(std::string_view ns, std::string_view local) const {
    const std::string prefix = of(ns);
    return prefix.empty() ? std::string(local) : prefix + ":" + std::string(local);
}

void setAttr(Attrs& attrs, const Prefixes& prefixes, std::string_view ns, std::string_view local,
             std::string value) {
    for (Attr& a : attrs)
        if (a.ns == ns && a.local == local) {
            a.value = std::move(value);
            return;
        }
    attrs.push_back({std::string(ns), std::string(local), prefixes.of(ns), std::move(value)});
}

void setCount(Attrs& attrs, const Prefixes& prefixes, std::string_view local, long n) {
    if (n == 1)
        removeAttr(attrs, kTableNs, local);
    else
        setAttr(attrs, prefixes, kTableNs, local, std::to_string(n));
}

std::string elementXml(const std::string& name, const Attrs& attrs, std::string_view inner) {
    std::string out = "<" + name;
    for (const Attr& a : attrs)
        out += " " + (a.prefix.empty() ? a.local : a.prefix + ":" + a.local) + "=\"" +
               escapeXml(a.value) + "\"";
    if (inner.empty())
        return out + "/>";
    return out + ">" + std::string(inner) + "</" + name + ">";
}

bool isXmlForbidden(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

std::u16string withoutXmlForbidden(std::u16string_view text) {
    std::u16string out(text);
    std::erase_if(out, isXmlForbidden);
    return out;
}

void appendLineXml(std::string& out, std::u16string_view line, const Prefixes& prefixes) {
    const std::string s = prefixes.name(kTextNs, "s");
    const std::string c = prefixes.of(kTextNs) + ":c";
    const std::size_t start = out.size();
    std::u16string plain;
    auto flush = [&] {
        out += escapeXml(quillet::text::toUtf8(plain));
        plain.clear();
    };
    for (std::size_t i = 0; i < line.size();) {
        const char16_t ch = line[i];
        if (ch == u' ') {
            std::size_t n = 0;
            while (i + n < line.size() && line[i + n] == u' ')
                ++n;
            const bool atStart = plain.empty() && out.size() == start;
            if (!atStart) {
                plain += u' ';
                --n;
            }
            flush();
            if (n == 1)
                out += "<" + s + "/>";
            else if (n > 1)
                out += "<" + s + " " + c + "=\"" + std::to_string(n) + "\"/>";
            i += (atStart ? 0 : 1) + n;
            continue;
        }
        if (ch == u'\t') {
            flush();
            out.append("<").append(prefixes.name(kTextNs, "tab")).append("/>");
        } else if (!isXmlForbidden(ch)) {
            plain += ch;
        }
        ++i;
    }
    flush();
}

std::vector<std::u16string_view> lines(std::u16string_view text) {
    std::vector<std::u16string_view> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find_first_of(u"\r\n", from);
        out.push_back(text.substr(from, to == std::u16string_view::npos ? to : to - from));
        if (to == std::u16string_view::npos)
            return out;
        from = to + (text.substr(to).starts_with(u"\r\n") ? 2 : 1);
    }
}

std::string paragraphsXml(std::u16string_view text, const Prefixes& prefixes) {
    const std::string p = prefixes.name(kTextNs, "p");
    std::string out;
    for (const std::u16string_view line : lines(text)) {
        std::string body;
        appendLineXml(body, line, prefixes);
        out += body.empty() ? "<" + p + "/>" : "<" + p + ">" + body + "</" + p + ">";
    }
    return out;
}

CellWriter::MergeState CellWriter::mergeAt(CellPos p) const {
    for (const Area& a : m_sheet.mergedAreas())
        if (a.contains(p))
            return a.topLeft() == p ? MergeState{false, a} : MergeState{true, std::nullopt};
    return {};
}

void CellWriter::applyMerge(std::string& local, Attrs& attrs, CellPos p) const {
    const MergeState m = mergeAt(p);
    local = m.covered ? "covered-table-cell" : "table-cell";
    removeAttr(attrs, kTableNs, "number-columns-spanned");
    removeAttr(attrs, kTableNs, "number-rows-spanned");
    if (m.area) {
        setCount(attrs, m_prefixes, "number-columns-spanned", m.area->right - m.area->left + 1);
        setCount(attrs, m_prefixes, "number-rows-spanned", m.area->bottom - m.area->top + 1);
    }
}

void CellWriter::fill(Attrs& attrs, std::string& inner, CellPos p, bool keepFormula,
                      const CellParagraphs* kept) const {
    removeValue(attrs);
    if (!keepFormula)
        removeAttr(attrs, kTableNs, "formula");
    const CellContent* content = m_sheet.cellAt(p);
    if (!content)
        return;
    if (content->kind() != Kind::Formula) {
        appendValue(attrs, inner, *content, m_sheet.shownText(p), false, m_prefixes, kept);
        return;
    }
    if (!keepFormula)
        setAttr(attrs, m_prefixes, kTableNs, "formula",
                quillet::text::toUtf8(formulaForOds(content->textValue())));
    // A value of this program's own, or none: the reader then computes it.
    Workbook* book = m_sheet.book();
    if (book && book->app() && book->app()->calculator().isComputed(m_sheet, p)) {
        const CellContent shown = m_sheet.shownContent(p);
        if (shown.kind() != Kind::Error)
            appendValue(attrs, inner, shown, m_sheet.shownText(p), true, m_prefixes, nullptr);
    }
}

std::string CellWriter::freshCell(CellPos p) const {
    std::string local;
    Attrs attrs;
    applyMerge(local, attrs, p);
    std::string inner;
    fill(attrs, inner, p, false);
    return elementXml(m_prefixes.name(kTableNs, local), attrs, inner);
}

std::string CellWriter::emptyCells(long n) const {
    Attrs attrs;
    setCount(attrs, m_prefixes, "number-columns-repeated", n);
    return elementXml(m_prefixes.name(kTableNs, "table-cell"), attrs, {});
}

std::string CellWriter::freshCells(int r, int from, int to) const {
    std::set<int> columns;
    for (auto it = m_sheet.cells().lower_bound({r, from});
         it != m_sheet.cells().end() && it->first.row == r && it->first.column <= to; ++it)
        columns.insert(it->first.column);
    for (const Area& a : m_sheet.mergedAreas())
        if (a.top <= r && r <= a.bottom)
            for (int c = std::max(a.left, from); c <= std::min(a.right, to); ++c)
                columns.insert(c);
    std::string out;
    int next = from;
    for (int c : columns) {
        if (c > next)
            out += emptyCells(c - next);
        out += freshCell({r, c});
        next = c + 1;
    }
    return out;
}

int CellWriter::lastColumn(int r) const {
    int last = m_sheet.cells().lastColumnIn(r);
    for (const Area& a : m_sheet.mergedAreas())
        if (a.top <= r && r <= a.bottom)
            last = std::max(last, a.right);
    return last;
}

std::string CellWriter::freshRows(int from, int to) const {
    std::string out;
    int r = from;
    while (r <= to) {
        const int last = lastColumn(r);
        const bool hidden = m_sheet.hiddenRows().count(r) > 0;
        Attrs attrs;
        if (hidden)
            setAttr(attrs, m_prefixes, kTableNs, "visibility", "collapse");
        if (last == 0) {
            int end = r;
            while (end < to && lastColumn(end + 1) == 0 &&
                   (m_sheet.hiddenRows().count(end + 1) > 0) == hidden)
                ++end;
            setCount(attrs, m_prefixes, "number-rows-repeated", end - r + 1);
            out += elementXml(m_prefixes.name(kTableNs, "table-row"), attrs, emptyCells(1));
            r = end + 1;
            continue;
        }
        out += elementXml(m_prefixes.name(kTableNs, "table-row"), attrs, freshCells(r, 1, last));
        ++r;
    }
    return out;
}

std::string CellWriter::freshColumns(int to) const {
    std::string out;
    const auto& hidden = m_sheet.hiddenColumns();
    for (int c = 1; c <= to;) {
        const bool h = hidden.count(c) > 0;
        int end = c;
        while (end < to && (hidden.count(end + 1) > 0) == h)
            ++end;
        Attrs attrs;
        setCount(attrs, m_prefixes, "number-columns-repeated", end - c + 1);
        if (h)
            setAttr(attrs, m_prefixes, kTableNs, "visibility", "collapse");
        out += elementXml(m_prefixes.name(kTableNs, "table-column"), attrs, {});
        c = end + 1;
    }
    return out;
}

std::string CellWriter::freshTable() const {
    Attrs attrs;
    setAttr(attrs, m_prefixes, kTableNs, "name", quillet::text::toUtf8(m_sheet.name()));
    if (m_sheet.isProtected())
        setAttr(attrs, m_prefixes, kTableNs, "protected", "true");
    const Area used = m_sheet.usedArea();
    int right = used.right, bottom = used.bottom;
    if (!m_sheet.hiddenColumns().empty())
        right = std::max(right, *m_sheet.hiddenColumns().rbegin());
    if (!m_sheet.hiddenRows().empty())
        bottom = std::max(bottom, *m_sheet.hiddenRows().rbegin());
    for (const Area& a : m_sheet.mergedAreas()) {
        right = std::max(right, a.right);
        bottom = std::max(bottom, a.bottom);
    }
    return elementXml(m_prefixes.name(kTableNs, "table"), attrs,
                      freshColumns(right) + freshRows(1, bottom));
}

} // namespace quillet::sheet::io::ods
