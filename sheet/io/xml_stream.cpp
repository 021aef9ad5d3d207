#include "sheet/io/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/text/utf8.h"

namespace quillet::sheet::io {

namespace {

// Separates URI, local name and prefix in the names expat hands over.
constexpr char kSeparator = '\n';

// Takes "local", "uri\nlocal" or "uri\nlocal\nprefix". The views point into raw, so they last only
// as long as expat's string does.
XmlName splitName(const char* raw) {
    // One pass over the URI, the longest part, rather than one to measure
    // the whole and another to split it.
    XmlName name;
    const char* first = std::strchr(raw, kSeparator);
    if (!first) {
        name.local = raw;
        return name;
    }
    name.ns = std::string_view(raw, std::size_t(first - raw));
    const char* local = first + 1;
    const char* second = std::strchr(local, kSeparator);
    if (!second) {
        name.local = local;
        return name;
    }
    name.local = std::string_view(local, std::size_t(second - local));
    name.prefix = second + 1;
    return name;
}

} // namespace

XmlStream::XmlStream(XmlHandler& handler)
    : m_handler(handler), m_parser(XML_ParserCreateNS("UTF-8", kSeparator)) {
    if (!m_parser)
        throw std::bad_alloc();
    // Without triplets expat leaves the prefix out, and splitName would never find a second
    // separator.
    XML_SetReturnNSTriplet(m_parser, 1);
    // The callbacks get this pointer back as self, so the object must keep its address while the
    // parser is in use.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &XmlStream::onStart, &XmlStream::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmlStream::onText);
    XML_SetStartDoctypeDeclHandler(m_parser, &XmlStream::onDoctype);
    XML_SetStartNamespaceDeclHandler(m_parser, &XmlStream::onNamespace);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() {
    XML_ParserFree(m_parser);
}

// An empty last call still runs once, with no bytes, to tell expat that the document ends. For
// 150,000 last bytes the pieces are 65,536, 65,536 and 18,928, and only the third is final.
void XmlStream::feed(std::string_view bytes, bool last) {
    while (!bytes.empty() || last) {
        // Expat copies what it is given into its own buffer: small pieces keep
        // that copy small however large the part.
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 << 16);
        const bool final = last && piece == bytes.size();
        const XML_Status status = XML_Parse(m_parser, bytes.data(), int(piece), final);
        // This test comes before the status: a stopped parser also returns an error, and
        // parseFailure would then hide the handler's own exception.
        if (m_error)
            std::rethrow_exception(m_error);
        if (status != XML_STATUS_OK)
            throw parseFailure();
        bytes.remove_prefix(piece);
        if (final)
            break;
    }
}

// Expat refuses malformed UTF-8 as an "invalid token" at the very byte, or a
// "partial character" at the end; telling that apart from bad markup lets
// the message say what is wrong and where.
XmlStreamError XmlStream::parseFailure() const {
    const XML_Error code = XML_GetErrorCode(m_parser);
    const auto at = std::uint64_t(XML_GetCurrentByteIndex(m_parser));
    if (code == XML_ERROR_PARTIAL_CHAR)
        return XmlStreamError::notUtf8(at);
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(m_parser, &offset, &size);
    if (code == XML_ERROR_INVALID_TOKEN && context && offset < size) {
        // Four bytes hold the longest UTF-8 character. Only a fault at index 0 counts, since the
        // window may cut a later character short.
        const std::string_view here(context + offset, std::min(size - offset, 4));
        if (quillet::text::findInvalidUtf8(here) == std::size_t{0})
            return XmlStreamError::notUtf8(at);
    }
    return XmlStreamError(std::string(XML_ErrorString(code)) + " at line " +
                          std::to_string(XML_GetCurrentLineNumber(m_parser)));
}

XmlStreamError XmlStreamError::notUtf8(std::uint64_t offset) {
    XmlStreamError error("the text is not UTF-8 at byte " + std::to_string(offset));
    error.m_invalidUtf8At = offset;
    return error;
}

std::string notUtf8Text(const std::string& part, std::uint64_t offset) {
    return "the part " + part + " holds text that is not UTF-8 (at byte " + std::to_string(offset) +
           ")";
}

std::string partFailure(const std::string& part, const XmlStreamError& error) {
    if (const auto at = error.invalidUtf8At())
        return notUtf8Text(part, *at);
    return "the part " + part + " is not well-formed XML (" + error.what() + ")";
}

// Counts from the first byte ever fed, not from the current piece; within a handler call it is
// where the event starts.
std::uint64_t XmlStream::eventOffset() const {
    return std::uint64_t(XML_GetCurrentByteIndex(m_parser));
}

std::size_t XmlStream::eventLength() const {
    return std::size_t(XML_GetCurrentByteCount(m_parser));
}

void XmlStream::fail(std::exception_ptr error) {
    m_error = std::move(error);
    XML_StopParser(m_parser, XML_FALSE);
}

// Nothing may unwind through expat's C frames: a handler's exception is
// kept, the parser stopped, and feed() rethrows it.
void XmlStream::onStart(void* self, const char* name, const char** attributes) {
    auto& s = *static_cast<XmlStream*>(self);
    // Expat may still make some calls after XML_StopParser. Dropping them keeps the first error
    // and spares the handler.
    if (s.m_error)
        return;
    try {
        s.m_attributes.clear();
        for (const char** a = attributes; *a; a += 2)
            s.m_attributes.push_back({splitName(a[0]), a[1]});
        const XmlName split = splitName(name);
        s.m_open.push_back(OpenName::of(name, split));
        s.m_handler.startElement(split, s.m_attributes);
    } catch (...) {
        s.fail(std::current_exception());
    }
}

void XmlStream::onEnd(void* self, const char* name) {
    auto& s = *static_cast<XmlStream*>(self);
    if (s.m_error)
        return;
    try {
        XmlName split;
        if (s.m_open.empty()) {
            split = splitName(name);
        } else {
            // Expat gives the end tag the same full name as its start tag, so the recorded offsets
            // fit and no search is needed.
            split = s.m_open.back().in(name);
            s.m_open.pop_back();
        }
        s.m_handler.endElement(split);
    } catch (...) {
        s.fail(std::current_exception());
    }
}

void XmlStream::onText(void* self, const char* text, int length) {
    auto& s = *static_cast<XmlStream*>(self);
    if (s.m_error)
        return;
    try {
        // The text has no closing zero, and expat may deliver one run of text in several calls.
        s.m_handler.characters(std::string_view(text, std::size_t(length)));
    } catch (...) {
        s.fail(std::current_exception());
    }
}

void XmlStream::onNamespace(void* self, const char* prefix, const char* uri) {
    auto& s = *static_cast<XmlStream*>(self);
    if (s.m_error)
        return;
    try {
        // A null prefix means the default namespace, a null URI that the declaration is being
        // undone.
        s.m_handler.namespaceDeclared(prefix ? prefix : "", uri ? uri : "");
    } catch (...) {
        s.fail(std::current_exception());
    }
}

void XmlStream::onDoctype(void* self, const char*, const char*, const char*, int) {
    auto& s = *static_cast<XmlStream*>(self);
    // Stopping here, as the doctype opens, comes before any entity it declares is read.
    if (!s.m_error)
        s.fail(std::make_exception_ptr(
            XmlStreamError("it has a document type declaration, which this part never has")));
}

XmlStream::OpenName XmlStream::OpenName::of(const char* raw, const XmlName& name) {
    auto offset = [&](std::string_view part) {
        return std::uint32_t(part.data() - raw);
    };
    return {std::uint32_t(name.ns.size()), offset(name.local), std::uint32_t(name.local.size()),
            name.prefix.empty() ? 0 : offset(name.prefix), std::uint32_t(name.prefix.size())};
}

XmlName XmlStream::OpenName::in(const char* raw) const {
    XmlName name;
    name.ns = std::string_view(raw, nsSize);
    name.local = std::string_view(raw + localAt, localSize);
    if (prefixSize > 0)
        name.prefix = std::string_view(raw + prefixAt, prefixSize);
    return name;
}

// The result points into the vector; for the stream's own list that lasts until the next start tag
// clears it.
const XmlAttribute* findAttribute(const std::vector<XmlAttribute>& attributes, std::string_view ns,
                                  std::string_view local) {
    for (const XmlAttribute& a : attributes)
        if (a.name.is(ns, local))
            return &a;
    return nullptr;
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedXml(out, text);
    return out;
}

// Null means the character can stand as it is. The apostrophe is not covered, so attribute values
// must be written in double quotes.
const char* xmlEntityOf(char32_t c) noexcept {
    switch (c) {
    case U'&':
        return "&amp;";
    case U'<':
        return "&lt;";
    case U'>':
        return "&gt;";
    case U'"':
        return "&quot;";
    // An attribute's value would fold these into spaces.
    case U'\t':
        return "&#9;";
    case U'\n':
        return "&#10;";
    case U'\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

void appendEscapedXml(std::string& out, std::string_view text) {
    std::size_t plain = 0; // runs of bytes that need nothing go in whole
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Going byte by byte works for UTF-8, as the bytes of longer characters are all 0x80 or
        // above. The cast keeps them from turning into huge values where char is signed.
        const char* entity = xmlEntityOf(static_cast<unsigned char>(text[i]));
        if (!entity)
            continue;
        // For "a<b&c" this adds "a" and then "b"; the "c" is left to the append after the loop.
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text, plain, text.size() - plain);
}

} // namespace quillet::sheet::io
