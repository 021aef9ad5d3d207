#include "sheet/io/xml_text.h"

#include "platform/text/utf8.h"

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
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool literalEscape = c == u'_' && escapeAt(text, i) >= 0;
        // A lone surrogate has no UTF-8 form; its escape keeps it.
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        const bool paired =
            (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ||
            (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
        if (literalEscape || !xmlCarries(c) || ((high || low) && !paired)) {
            escaped += u"_x";
            for (int shift = 12; shift >= 0; shift -= 4)
                escaped += char16_t(kHex[(c >> shift) & 0xF]);
            escaped += u'_';
        } else {
            escaped += c;
        }
    }
    return quillet::text::toUtf8(escaped);
}

bool needsPreserve(std::u16string_view text) {
    auto space = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    };
    if (text.empty())
        return false;
    if (space(text.front()) || space(text.back()))
        return true;
    return text.find_first_of(u"\t\n\r") != std::u16string_view::npos ||
           text.find(u"  ") != std::u16string_view::npos;
}

} // namespace quillet::sheet::io
