#pragma once

// A cell's paragraphs as content.xml has them: links, spans, line breaks and
// all, so that new text goes back into them rather than into plain
// paragraphs that would lose them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/io/ods.h"
#include "sheet/io/xml_stream.h"

namespace quillet::sheet::io::ods {

class Prefixes;

class CellParagraphs {
public:
    // The offsets given later are into `content`, which outlives this.
    explicit CellParagraphs(std::string_view content) : m_content(content) {}

    // The events inside the cell, the cell's own children at depth 1;
    // [from, to) the event's bytes.
    void start(const XmlName& name, const std::vector<XmlAttribute>& attributes, int depth,
               std::size_t from, std::size_t to);
    void end(const XmlName& name, int depth, std::size_t from, std::size_t to);
    void characters(std::string_view text, std::size_t from, std::size_t to);

    // The paragraphs holding `text` instead: each character where the old
    // one was when the text has the old one's shape (its length, its spaces
    // and line breaks where they were); else the whole text in the first
    // paragraph, inside its first link and span. Nullopt when plain
    // paragraphs lose nothing of these.
    std::optional<std::string> write(std::u16string_view text, const Prefixes& prefixes) const;

private:
    // What the text is made of, in order: character data (its bytes, which
    // new text replaces) or what an element stands for (a paragraph after
    // the first, text:s, text:tab, text:line-break).
    struct Piece {
        std::size_t from = 0, to = 0;
        bool fixed = false;
        std::string text; // UTF-8
    };
    struct Paragraph {
        std::size_t from, to, startTagEnd;
        std::string name; // as written
    };
    // A link's or a span's start tag, and the name that closes it.
    struct Wrapper {
        std::size_t from, to;
        std::string name;
    };

    auto pieceSink() {
        return [this](std::size_t piece, std::string_view text) {
            m_pieces[piece].text += text;
        };
    }
    void fixed(std::string text);
    std::optional<std::string> sameShape(std::u16string_view text) const;
    std::string intoFirstSpan(std::u16string_view text, const Prefixes& prefixes) const;
    std::string_view bytes(std::size_t from, std::size_t to) const {
        return m_content.substr(from, to - from);
    }

    std::string_view m_content;
    std::vector<Paragraph> m_paragraphs;
    std::vector<Piece> m_pieces;
    std::optional<Wrapper> m_link, m_span;
    bool m_lineBreak = false;
    bool m_unknown = false; // paragraphs in lists: left to plain ones
    int m_skipFrom = 0;     // a subtree that is not the text (notes, frames)
    bool m_inParagraph = false;
    ParagraphFolding m_folding;
};

} // namespace quillet::sheet::io::ods
