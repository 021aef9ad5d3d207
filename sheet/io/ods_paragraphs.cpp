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
    if (depth == 1) {
        if (name.local != "p" && name.local != "h") {
            m_unknown = true; // a list: its items hold the paragraphs
            return;
        }
        if (!m_paragraphs.empty())
            fixed("\n");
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
        fixed(std::string(std::size_t(std::clamp<long>(n, 1, 65535)), ' '));
    } else if (name.local == "tab") {
        fixed("\t");
    } else if (name.local == "line-break") {
        fixed("\n");
        m_lineBreak = true;
    } else if (name.local == "a" && !m_link) {
        m_link = Wrapper{from, to, qualified(name)};
    } else if (name.local == "span" && !m_span) {
        m_span = Wrapper{from, to, qualified(name)};
    }
}

void CellParagraphs::fixed(std::string text) {
    m_folding.content(pieceSink());
    m_pieces.push_back({0, 0, true, std::move(text)});
}

void CellParagraphs::end(const XmlName&, int depth, std::size_t from, std::size_t to) {
    if (m_skipFrom) {
        if (depth == m_skipFrom)
            m_skipFrom = 0;
        return;
    }
    if (depth == 1 && m_inParagraph) {
        m_folding.release(pieceSink());
        Paragraph& p = m_paragraphs.back();
        p.to = to > from ? to : p.startTagEnd;
        m_inParagraph = false;
    }
}

void CellParagraphs::characters(std::string_view text, std::size_t from, std::size_t to) {
    if (!m_inParagraph || m_skipFrom)
        return;
    m_pieces.push_back({from, to, false, {}});
    m_folding.append(text, m_pieces.size() - 1, pieceSink());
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
    std::string out;
    auto paragraph = m_paragraphs.begin();
    std::size_t copied = paragraph->from; // bytes before it are written
    std::size_t at = 0;                   // in the text
    for (const Piece& piece : m_pieces) {
        const std::u16string old = quillet::text::decodeValidUtf8(piece.text);
        if (at + old.size() > text.size())
            return std::nullopt;
        const std::u16string_view now = text.substr(at, old.size());
        at += old.size();
        if (piece.fixed) {
            if (now != old)
                return std::nullopt;
            continue;
        }
        for (std::size_t i = 0; i < old.size(); ++i)
            if ((now[i] == u' ') != (old[i] == u' ') ||
                (now[i] != u' ' && (isLayoutSpace(now[i]) || isXmlForbidden(now[i]))))
                return std::nullopt;
        if (!now.empty() && (isLowSurrogate(now.front()) || isHighSurrogate(now.back())))
            return std::nullopt; // a character the pieces would split
        for (; piece.from >= paragraph->to; copied = (++paragraph)->from)
            out += bytes(copied, paragraph->to);
        out += bytes(copied, piece.from);
        out += escapeXml(quillet::text::toUtf8(now));
        copied = piece.to;
    }
    if (at != text.size())
        return std::nullopt;
    for (; paragraph != m_paragraphs.end(); ++paragraph) {
        out += bytes(copied, paragraph->to);
        if (paragraph + 1 != m_paragraphs.end())
            copied = (paragraph + 1)->from;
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
    const std::string lineBreak =
        std::string("<").append(prefixes.name(kTextNs, "line-break")).append("/>");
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
