#include "sheet/io/xml_text.h"

#include "platform/text/utf8.h"
#include "sheet/io/xml_stream.h"

namespace quillet::sheet::io {

namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The code unit of an escape starting at `at`, or -1 when there is none.
int escapeAt(std::u16string_view text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != u'_' || text[at + 1] != u'x' || text[at + 6] != u'_')
        return -1;
    int value = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int h = hexValue(text[k]);
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

bool xmlCarries(char16_t c) {
    // \r is legal but an XML parser turns it into \n.
    return c == u'\t' || c == u'\n' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

char* putEscape(char* p, char16_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *p++ = '_';
    *p++ = 'x';
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = kHex[(c >> shift) & 0xF];
    *p++ = '_';
    return p;
}

// No code unit takes more than this many bytes written.
constexpr std::size_t kMostBytesPerUnit = 7; // "_xHHHH_"

// Writes the text's UTF-8 from `p` on, escaping what XML cannot carry and a
// literal escape; with `Xml`, XML markup too. Returns the end.
template <bool Xml> char* encodeInto(char* p, std::u16string_view text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            // A carriage return has its entity but goes as an escape below.
            const char* entity = Xml ? xmlEntityOf(c) : nullptr;
            if (!xmlCarries(c) || (c == u'_' && escapeAt(text, i) >= 0)) {
                p = putEscape(p, c);
            } else if (entity) {
                while (*entity)
                    *p++ = *entity++;
            } else {
                *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            const char32_t code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[++i] - 0xDC00);
            *p++ = char(0xF0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3F));
            *p++ = char(0x80 | ((code >> 6) & 0x3F));
            *p++ = char(0x80 | (code & 0x3F));
        } else if ((c >= 0xD800 && c <= 0xDFFF) || !xmlCarries(c)) {
            // A lone surrogate (a paired low one went with its high one) has
            // no UTF-8 form; its escape keeps it.
            p = putEscape(p, c);
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    return p;
}

template <bool Xml> void appendEncoded(std::string& out, std::u16string_view text) {
    const std::size_t old = out.size();
    out.resize(old + kMostBytesPerUnit * text.size());
    char* const end = encodeInto<Xml>(out.data() + old, text);
    out.resize(std::size_t(end - out.data()));
}

} // namespace

std::u16string decodeCellText(std::string_view utf8) {
    const std::u16string text = quillet::text::decodeValidUtf8(utf8);
    if (text.find(u"_x") == std::u16string::npos)
        return text;
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const int value = escapeAt(text, i);
        if (value >= 0) {
            out += char16_t(value);
            i += 7;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string encodeCellText(std::u16string_view text) {
    std::string out;
    appendEncoded<false>(out, text);
    return out;
}

void appendCellTextXml(std::string& out, std::u16string_view text) {
    appendEncoded<true>(out, text);
}

bool needsPreserve(std::u16string_view text) {
    auto space = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    };
    if (text.empty())
        return false;
    if (space(text.front()) || space(text.back()))
        return true;
    // One pass (it runs for every text cell written): any tab or line
    // break, or two spaces in a row.
    bool afterSpace = false;
    for (const char16_t c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || (c == u' ' && afterSpace))
            return true;
        afterSpace = c == u' ';
    }
    return false;
}

} // namespace quillet::sheet::io
