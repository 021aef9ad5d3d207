#include "sheet/io/xml_encoding.h"

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_stream.h"

namespace quillet::sheet::io {

namespace {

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
    return text::asciiLowered(decl.substr(quote + 1, endQuote - quote - 1));
}

bool isLatin1(const std::string& encoding) {
    return encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1" ||
           encoding == "iso_8859-1" || encoding == "l1";
}

// The declaration's encoding made to say UTF-8 (the text is UTF-8 by now).
std::string redeclared(std::string text) {
    if (!text.starts_with("<?xml"))
        return text;
    const auto close = text.find("?>");
    const auto key = text.find("encoding");
    // An "encoding" past the "?>" belongs to the document itself and must stay as it is.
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
        // The bytes 41 00 give 0x0041 in little-endian order: the high half comes from index 1,
        // the low half from 0.
        const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
        const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
        units[i] = char16_t(hi << 8 | lo);
    }
    // The division above drops an odd last byte, so it has to be refused here.
    if (bytes.size() % 2 != 0)
        throw XlsxError("the part " + part + " is cut short in the middle of a UTF-16 character");
    return quillet::text::toUtf8(units);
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
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    if (b.starts_with(std::string_view("<\0?\0", 4)))
        return mark(fromUtf16(b, false, part));
    if (b.starts_with(std::string_view("\0<\0?", 4)))
        return mark(fromUtf16(b, true, part));
    const std::string encoding = declaredEncoding(b);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8")
        return bytes;
    // ASCII is already UTF-8 byte for byte, so only the declaration changes.
    if (encoding == "us-ascii" || encoding == "ascii")
        return mark(std::move(bytes));
    if (isLatin1(encoding)) {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 8);
        for (const char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80) {
                out += c;
            } else {
                // 0xE9 becomes 0xC3 0xA9: its top two bits go into the first byte, its low six
                // into the second.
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

void requireUtf8(std::string_view bytes, const std::string& part) {
    std::size_t from = 0;
    // The scan starts after the mark; adding from back makes the reported byte count from the
    // start of the part.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        from = 3;
    else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
             bytes.starts_with(std::string_view("<\0", 2)) ||
             bytes.starts_with(std::string_view("\0<", 2)))
        return;
    // Any byte is valid in ISO-8859-1. A byte order mark hides the declaration from this test, so
    // a marked part is still checked, just as utf8Part takes it for UTF-8.
    if (isLatin1(declaredEncoding(bytes)))
        return;
    if (const auto bad = quillet::text::findInvalidUtf8(bytes.substr(from)))
        throw XlsxError(notUtf8Text(part, from + *bad));
}

} // namespace quillet::sheet::io
