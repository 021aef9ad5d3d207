#include "sheet/io/ods_paragraphs.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/text/utf8.h"
#include "sheet/io/ods.h"
#include "sheet/io/ods_cells.h"

namespace quillet::sheet::io::ods {

namespace {

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool isLayoutSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// A start tag to hold content: "<x/>" opened as "<x>".
std::string openTag(std::string_view tag) {
    if (tag.ends_with("/>"))
        return std::string(tag.substr(0, tag.size() - 2)) + ">";
    return std::string(tag);
}

std::string qualified(const XmlName& name) {
    return name.prefix.empty() ? std::string(name.local)
                               : std::string(name.prefix) + ":" + std::string(name.local);
}

} // namespace

// The text is counted as the reader counts it: a paragraph after the first
// is a line break, and character data folds as ParagraphFolding says.
void CellParagraphs::start(const XmlName& name, const std::vector<XmlAttribute>& attributes,
                           int depth, std::size_t from, std::size_t to) {
    if (m_skipFrom)
        return;
    if (name.ns != kTextNs || name.local == "note" || name.local == "ruby-text") {
        m_skipFrom = depth;
        return;
    }
    auto fixed = [&](std::u16string_view text) {
        m_text += text;
        m_fixed.insert(m_fixed.end(), text.size(), true);
    };
    if (depth == 1) {
        if (name.local != "p" && name.local != "h") {
            m_unknown = true; // a list: its items hold the paragraphs
            return;
        }
        if (!m_paragraphs.empty())
            fixed(u"\n");
        m_paragraphs.push_back({from, to, to, qualified(name)});
        m_inParagraph = true;
        m_folding.start();
        return;
    }
    if (!m_inParagraph)
        return;
    if (name.local == "s") {
        long n = 1;
        if (const XmlAttribute* c = findAttribute(attributes, kTextNs, "c"))
            std::from_chars(c->value.data(), c->value.data() + c->value.size(), n);
        fixed(std::u16string(std::size_t(std::clamp<long>(n, 1, 65535)), u' '));
    } else if (name.local == "tab") {
        fixed(u"\t");
    } else if (name.local == "line-break") {
        fixed(u"\n");
        m_lineBreak = true;
    } else {
        if (name.local == "a" && !m_link)
            m_link = Wrapper{from, to, qualified(name)};
        else if (name.local == "span" && !m_span)
            m_span = Wrapper{from, to, qualified(name)};
        return;
    }
    m_folding.content();
}

void CellParagraphs::end(const XmlName&, int depth, std::size_t from, std::size_t to) {
    if (m_skipFrom) {
        if (depth == m_skipFrom)
            m_skipFrom = 0;
        return;
    }
    if (depth == 1 && m_inParagraph) {
        Paragraph& p = m_paragraphs.back();
        p.to = to > from ? to : p.startTagEnd;
        m_inParagraph = false;
    }
}

void CellParagraphs::characters(std::string_view text, std::size_t from, std::size_t to) {
    if (!m_inParagraph || m_skipFrom)
        return;
    std::string folded;
    m_folding.append(folded, text);
    const std::u16string added = quillet::text::decodeValidUtf8(folded);
    m_runs.push_back({from, to, m_text.size(), added.size()});
    m_text += added;
    m_fixed.insert(m_fixed.end(), added.size(), false);
}

std::optional<std::string> CellParagraphs::write(std::u16string_view text,
                                                 const Prefixes& prefixes) const {
    if (m_paragraphs.empty() || m_unknown)
        return std::nullopt;
    if (auto same = sameShape(text))
        return same;
    if (m_link || m_span || m_lineBreak)
        return intoFirstSpan(text, prefixes);
    return std::nullopt;
}

std::optional<std::string> CellParagraphs::sameShape(std::u16string_view text) const {
    if (text.size() != m_text.size())
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (m_fixed[i]
                ? text[i] != m_text[i]
                : (text[i] == u' ') != (m_text[i] == u' ') ||
                      (text[i] != u' ' && (isLayoutSpace(text[i]) || isXmlForbidden(text[i]))))
            return std::nullopt;
    }
    std::string out;
    auto run = m_runs.begin();
    for (const Paragraph& p : m_paragraphs) {
        std::size_t at = p.from;
        for (; run != m_runs.end() && run->from < p.to; ++run) {
            const std::u16string_view part = text.substr(run->at, run->length);
            if (!part.empty() && (isLowSurrogate(part.front()) || isHighSurrogate(part.back())))
                return std::nullopt; // a character the runs would split
            out += bytes(at, run->from);
            out += escapeXml(quillet::text::toUtf8(part));
            at = run->to;
        }
        out += bytes(at, p.to);
    }
    return out;
}

std::string CellParagraphs::intoFirstSpan(std::u16string_view text,
                                          const Prefixes& prefixes) const {
    const Paragraph& first = m_paragraphs.front();
    std::string out = openTag(bytes(first.from, first.startTagEnd));
    if (m_link)
        out += openTag(bytes(m_link->from, m_link->to));
    if (m_span)
        out += openTag(bytes(m_span->from, m_span->to));
    const std::string lineBreak = "<" + prefixes.name(kTextNs, "line-break") + "/>";
    bool firstLine = true;
    for (const std::u16string_view line : lines(text)) {
        if (!std::exchange(firstLine, false))
            out += lineBreak;
        appendLineXml(out, line, prefixes);
    }
    if (m_span)
        out += "</" + m_span->name + ">";
    if (m_link)
        out += "</" + m_link->name + ">";
    return out + "</" + first.name + ">";
}

} // namespace quillet::sheet::io::ods
