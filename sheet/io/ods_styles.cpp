#include "sheet/io/ods_styles.h"

#include <charconv>

#include "platform/text/utf8.h"

namespace quillet::sheet::io {

namespace {

std::string_view attributeOf(const std::vector<XmlAttribute>& attributes, std::string_view ns,
                             std::string_view local) {
    const XmlAttribute* a = findAttribute(attributes, ns, local);
    return a ? a->value : std::string_view();
}

int intOf(const std::vector<XmlAttribute>& attributes, std::string_view local, int fallback) {
    const std::string_view v = attributeOf(attributes, kNumberNs, local);
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && end == v.data() + v.size() && n >= 0 && n < 100 ? n : fallback;
}

bool isLong(const std::vector<XmlAttribute>& attributes) {
    return attributeOf(attributes, kNumberNs, "style") == "long";
}

// Each character escaped: the text shows as it is, whatever it holds.
std::u16string quoted(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        out += u'\\';
        out += c;
    }
    return out;
}

// "#,##0.00": a number element's digits.
std::u16string digitsCode(const std::vector<XmlAttribute>& attributes) {
    const int integers = intOf(attributes, "min-integer-digits", 1);
    const int decimals = intOf(attributes, "decimal-places", 0);
    const int minDecimals = std::min(intOf(attributes, "min-decimal-places", decimals), decimals);
    const bool grouping = attributeOf(attributes, kNumberNs, "grouping") == "true";
    std::u16string whole(std::size_t(integers), u'0');
    if (grouping && whole.size() < 4)
        whole.insert(0, 4 - whole.size(), u'#');
    if (whole.empty())
        whole = u"#";
    if (grouping)
        for (std::size_t at = whole.size(); at > 3;) {
            at -= 3;
            whole.insert(at, 1, u',');
        }
    std::u16string out = whole;
    if (decimals > 0)
        out += u'.' + std::u16string(std::size_t(minDecimals), u'0') +
               std::u16string(std::size_t(decimals - minDecimals), u'#');
    return out;
}

// A condition as LibreOffice writes it, "value()>=0", as a code's "[>=0]".
std::optional<std::u16string> conditionCode(std::string_view condition) {
    constexpr std::string_view kValue = "value()";
    if (!condition.starts_with(kValue))
        return std::nullopt;
    std::string rest(condition.substr(kValue.size()));
    if (rest.starts_with("!="))
        rest = "<>" + rest.substr(2);
    if (rest.empty() || (rest[0] != '<' && rest[0] != '>' && rest[0] != '='))
        return std::nullopt;
    return u"[" + quillet::text::decodeValidUtf8(rest) + u"]";
}

std::optional<std::u16string> colourCode(std::string_view colour) {
    static constexpr std::pair<std::string_view, std::u16string_view> kNamed[] = {
        {"#000000", u"[Black]"},   {"#ffffff", u"[White]"}, {"#ff0000", u"[Red]"},
        {"#00ff00", u"[Green]"},   {"#0000ff", u"[Blue]"},  {"#ffff00", u"[Yellow]"},
        {"#ff00ff", u"[Magenta]"}, {"#00ffff", u"[Cyan]"},
    };
    std::string lower(colour);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [rgb, code] : kNamed)
        if (lower == rgb)
            return std::u16string(code);
    return std::nullopt;
}

} // namespace

std::optional<double> lengthInPoints(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || v < 0)
        return std::nullopt;
    const std::string_view unit(end, std::size_t(text.data() + text.size() - end));
    if (unit == "pt")
        return v;
    if (unit == "in")
        return v * 72;
    if (unit == "cm")
        return v * 72 / 2.54;
    if (unit == "mm")
        return v * 72 / 25.4;
    if (unit == "pc")
        return v * 12;
    if (unit == "px")
        return v * 0.75;
    return std::nullopt;
}

void OdsStyles::startElement(const XmlName& name, const std::vector<XmlAttribute>& attributes) {
    ++m_depth;
    if (m_depth == 1) {
        m_family.clear();
        m_name = std::string(attributeOf(attributes, kStyleNs, "name"));
        m_dataKind.clear();
        if (name.is(kStyleNs, "style")) {
            m_family = std::string(attributeOf(attributes, kStyleNs, "family"));
            if (m_family == "table-cell")
                m_cellStyles[m_name] = {
                    std::string(attributeOf(attributes, kStyleNs, "data-style-name")),
                    std::string(attributeOf(attributes, kStyleNs, "parent-style-name"))};
        } else if (name.ns == kNumberNs && name.local.ends_with("-style")) {
            m_dataKind = std::string(name.local);
            m_data = DataStyle();
            m_data.supported = m_dataKind == "number-style" || m_dataKind == "currency-style" ||
                               m_dataKind == "percentage-style" || m_dataKind == "date-style" ||
                               m_dataKind == "time-style" || m_dataKind == "text-style";
            m_data.elapsed = m_dataKind == "time-style" &&
                             attributeOf(attributes, kNumberNs, "truncate-on-overflow") == "false";
        }
        return;
    }
    if (m_family == "table-column" && name.is(kStyleNs, "table-column-properties")) {
        if (auto w = lengthInPoints(attributeOf(attributes, kStyleNs, "column-width")))
            m_columnWidths[m_name] = *w;
    } else if (m_family == "table-row" && name.is(kStyleNs, "table-row-properties")) {
        std::optional<double> h = lengthInPoints(attributeOf(attributes, kStyleNs, "row-height"));
        if (attributeOf(attributes, kStyleNs, "use-optimal-row-height") == "true")
            h.reset();
        m_rowHeights[m_name] = h;
    } else if (!m_dataKind.empty() && m_depth == 2) {
        element(name, attributes);
    }
}

void OdsStyles::element(const XmlName& name, const std::vector<XmlAttribute>& a) {
    DataStyle& d = m_data;
    if (name.is(kStyleNs, "map")) {
        if (auto c = conditionCode(attributeOf(a, kStyleNs, "condition")))
            d.maps.emplace_back(*c, std::string(attributeOf(a, kStyleNs, "apply-style-name")));
        else
            d.supported = false;
        return;
    }
    if (name.is(kStyleNs, "text-properties")) {
        if (auto c = colourCode(attributeOf(a, kFoNs, "color")))
            d.code.insert(0, *c);
        return;
    }
    if (name.ns != kNumberNs) {
        return;
    }
    const std::string_view l = name.local;
    if (l == "text") {
        m_inText = true;
        m_text.clear();
    } else if (l == "number") {
        d.code += digitsCode(a);
        const int factor = intOf(a, "display-factor", 1);
        for (int f = factor; f >= 1000 && f % 1000 == 0; f /= 1000)
            d.code += u',';
    } else if (l == "scientific-number") {
        std::u16string code = digitsCode(a) + u"E+";
        code += std::u16string(std::size_t(std::max(1, intOf(a, "min-exponent-digits", 2))), u'0');
        d.code += code;
    } else if (l == "fraction") {
        if (findAttribute(a, kNumberNs, "min-integer-digits"))
            d.code += intOf(a, "min-integer-digits", 0) > 0 ? u"0 " : u"# ";
        d.code +=
            std::u16string(std::size_t(std::max(1, intOf(a, "min-numerator-digits", 1))), u'?');
        d.code += u'/';
        const std::string_view fixed = attributeOf(a, kNumberNs, "denominator-value");
        if (!fixed.empty())
            d.code += quillet::text::decodeValidUtf8(fixed);
        else
            d.code += std::u16string(
                std::size_t(std::max(1, intOf(a, "min-denominator-digits", 1))), u'?');
    } else if (l == "currency-symbol") {
        m_inText = true;
        m_text.clear();
    } else if (l == "text-content") {
        d.code += u'@';
    } else if (l == "day") {
        d.code += isLong(a) ? u"dd" : u"d";
    } else if (l == "month") {
        const bool textual = attributeOf(a, kNumberNs, "textual") == "true";
        d.code += textual ? (isLong(a) ? u"mmmm" : u"mmm") : (isLong(a) ? u"mm" : u"m");
    } else if (l == "year") {
        d.code += isLong(a) ? u"yyyy" : u"yy";
    } else if (l == "day-of-week") {
        d.code += isLong(a) ? u"dddd" : u"ddd";
    } else if (l == "hours") {
        const std::u16string h = isLong(a) ? u"hh" : u"h";
        d.code += d.elapsed ? u"[" + h + u"]" : h;
    } else if (l == "minutes") {
        d.code += isLong(a) ? u"mm" : u"m";
    } else if (l == "seconds") {
        d.code += isLong(a) ? u"ss" : u"s";
        if (const int places = intOf(a, "decimal-places", 0); places > 0)
            d.code += u'.' + std::u16string(std::size_t(places), u'0');
    } else if (l == "am-pm") {
        d.code += u"AM/PM";
    } else {
        d.supported = false; // eras, quarters, weeks, embedded text, booleans
    }
}

void OdsStyles::characters(std::string_view text) {
    if (m_inText)
        m_text += quillet::text::decodeValidUtf8(text);
}

void OdsStyles::endElement(const XmlName& name) {
    if (m_inText && name.ns == kNumberNs &&
        (name.local == "text" || name.local == "currency-symbol")) {
        m_inText = false;
        if (m_dataKind == "percentage-style") {
            // Its "%" is what makes it a percentage: the sign that scales.
            std::u16string code;
            for (char16_t c : m_text)
                code += c == u'%' ? std::u16string(u"%") : quoted(std::u16string(1, c));
            m_data.code += code;
        } else {
            m_data.code += quoted(m_text);
        }
    }
    if (m_depth == 1 && !m_dataKind.empty())
        m_dataStyles[m_name] = std::move(m_data);
    --m_depth;
}

std::u16string OdsStyles::codeOf(const std::string& dataStyle) const {
    const auto it = m_dataStyles.find(dataStyle);
    if (it == m_dataStyles.end() || !it->second.supported || it->second.maps.size() > 2)
        return u"";
    const DataStyle& d = it->second;
    std::u16string code;
    for (const auto& [condition, style] : d.maps) {
        const auto mapped = m_dataStyles.find(style);
        if (mapped == m_dataStyles.end() || !mapped->second.supported ||
            !mapped->second.maps.empty())
            return u"";
        code += condition + mapped->second.code + u';';
    }
    if (d.code.empty() && d.maps.empty())
        return u"";
    return code + d.code;
}

std::u16string OdsStyles::formatCode(const std::string& cellStyle) const {
    std::string name = cellStyle;
    // A few steps up the parents: a cycle in a broken file ends here too.
    for (int step = 0; step < 8 && !name.empty(); ++step) {
        const auto it = m_cellStyles.find(name);
        if (it == m_cellStyles.end())
            return u"";
        if (!it->second.dataStyle.empty())
            return codeOf(it->second.dataStyle);
        name = it->second.parent;
    }
    return u"";
}

std::optional<double> OdsStyles::columnWidth(const std::string& style) const {
    const auto it = m_columnWidths.find(style);
    return it == m_columnWidths.end() ? std::nullopt : std::optional(it->second);
}

std::optional<double> OdsStyles::rowHeight(const std::string& style) const {
    const auto it = m_rowHeights.find(style);
    return it == m_rowHeights.end() ? std::nullopt : it->second;
}

} // namespace quillet::sheet::io
