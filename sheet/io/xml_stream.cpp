#include "sheet/io/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <climits>

#include "sheet/io/xlsx.h"
#include "sheet/utf8.h"

namespace quillet::sheet::io {

std::string_view localPart(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view attributeOf(const char** attributes, std::string_view local, bool* found) {
    for (const char** a = attributes; *a; a += 2) {
        const std::string_view name = a[0];
        const auto colon = name.find(':');
        const bool match =
            name == local ||
            (colon != std::string_view::npos && name.substr(0, colon) != "xmlns" &&
             name.substr(0, colon) != "xml" && name.substr(colon + 1) == local);
        if (match) {
            if (found)
                *found = true;
            return a[1];
        }
    }
    if (found)
        *found = false;
    return {};
}

void appendEscapedAttribute(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void appendEscapedText(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void appendStartTag(std::string& out, std::string_view name, const char** attributes) {
    out += '<';
    out += name;
    for (const char** a = attributes; *a; a += 2) {
        out += ' ';
        out += a[0];
        out += "=\"";
        appendEscapedAttribute(out, a[1]);
        out += '"';
    }
}

struct XmlStream::Callbacks {
    // Nothing may be thrown through expat's C frames: a failure stops the
    // parser and is thrown again once it has returned.
    template <typename F> static void guarded(void* data, F&& f) {
        auto* self = static_cast<XmlStream*>(data);
        if (self->m_failure)
            return;
        try {
            f(*self);
        } catch (...) {
            self->m_failure = std::current_exception();
            XML_StopParser(static_cast<XML_Parser>(self->m_parser), XML_FALSE);
        }
    }
    static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
        guarded(data, [&](XmlStream& s) { s.start(name, attributes); });
    }
    static void end(void* data, const XML_Char* name) {
        guarded(data, [&](XmlStream& s) { s.end(name); });
    }
    static void text(void* data, const XML_Char* chars, int length) {
        guarded(data, [&](XmlStream& s) { s.text(std::string_view(chars, std::size_t(length))); });
    }
};

std::size_t XmlStream::tagBegin() const {
    return std::size_t(XML_GetCurrentByteIndex(static_cast<XML_Parser>(m_parser)));
}

std::size_t XmlStream::tagEnd() const {
    return tagBegin() + std::size_t(XML_GetCurrentByteCount(static_cast<XML_Parser>(m_parser)));
}

void XmlStream::parse(std::string_view text, const std::string& part) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        throw std::bad_alloc();
    struct Free {
        XML_Parser p;
        ~Free() { XML_ParserFree(p); }
    } freeing{parser};
    m_parser = parser;
    m_part = &part;
    m_failure = nullptr;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Callbacks::start, &Callbacks::end);
    XML_SetCharacterDataHandler(parser, &Callbacks::text);
    // Big parts go in pieces: expat counts lengths in int.
    constexpr std::size_t kPiece = std::size_t(1) << 28;
    std::size_t at = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t n = std::min(kPiece, text.size() - at);
        const bool last = at + n == text.size();
        status = XML_Parse(parser, text.data() + at, int(n), last);
        at += n;
    } while (status == XML_STATUS_OK && at < text.size());
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (status != XML_STATUS_OK) {
        if (XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY)
            throw std::bad_alloc();
        throw XlsxError("the part " + part + " is not well-formed XML (" +
                        XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser)) + ")");
    }
}

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The encoding pseudo-attribute of an XML declaration in ASCII-compatible bytes.
std::string declaredEncoding(std::string_view text) {
    if (!text.starts_with("<?xml"))
        return {};
    const auto close = text.find("?>");
    const std::string_view decl = text.substr(0, close);
    const auto key = decl.find("encoding");
    if (key == std::string_view::npos)
        return {};
    auto quote = decl.find_first_of("\"'", key);
    if (quote == std::string_view::npos)
        return {};
    const auto endQuote = decl.find(decl[quote], quote + 1);
    if (endQuote == std::string_view::npos)
        return {};
    return lowerAscii(decl.substr(quote + 1, endQuote - quote - 1));
}

// The declaration's encoding made to say UTF-8 (the text is UTF-8 by now).
std::string redeclared(std::string text) {
    if (!text.starts_with("<?xml"))
        return text;
    const auto close = text.find("?>");
    const auto key = text.find("encoding");
    if (key == std::string::npos || key > close)
        return text;
    const auto quote = text.find_first_of("\"'", key);
    const auto endQuote = text.find(text[quote], quote + 1);
    text.replace(quote + 1, endQuote - quote - 1, "UTF-8");
    return text;
}

std::string fromUtf16(std::string_view bytes, bool bigEndian, const std::string& part) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
        const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
        units[i] = char16_t(hi << 8 | lo);
    }
    if (bytes.size() % 2 != 0)
        throw XlsxError("the part " + part + " is cut short in the middle of a UTF-16 character");
    return toUtf8(units);
}

} // namespace

std::string utf8Part(std::string bytes, const std::string& part, bool* converted) {
    if (converted)
        *converted = false;
    auto mark = [&](std::string text) {
        if (converted)
            *converted = true;
        return redeclared(std::move(text));
    };
    const std::string_view b = bytes;
    if (b.starts_with("\xEF\xBB\xBF"))
        return bytes.substr(3);
    if (b.starts_with("\xFF\xFE"))
        return mark(fromUtf16(b.substr(2), false, part));
    if (b.starts_with("\xFE\xFF"))
        return mark(fromUtf16(b.substr(2), true, part));
    if (b.starts_with(std::string_view("<\0?\0", 4)))
        return mark(fromUtf16(b, false, part));
    if (b.starts_with(std::string_view("\0<\0?", 4)))
        return mark(fromUtf16(b, true, part));
    const std::string encoding = declaredEncoding(b);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8")
        return bytes;
    if (encoding == "us-ascii" || encoding == "ascii")
        return mark(std::move(bytes));
    if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1" ||
        encoding == "iso_8859-1" || encoding == "l1") {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 8);
        for (const char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80) {
                out += c;
            } else {
                out += char(0xC0 | (u >> 6));
                out += char(0x80 | (u & 0x3F));
            }
        }
        return mark(std::move(out));
    }
    if (encoding == "utf-16")
        throw XlsxError("the part " + part + " declares UTF-16 but has no byte order mark");
    throw XlsxError("the part " + part + " is in the encoding \"" + encoding +
                    "\", which this program does not read (UTF-8, UTF-16 and ISO-8859-1 are)");
}

} // namespace quillet::sheet::io
