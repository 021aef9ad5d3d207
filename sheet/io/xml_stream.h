#pragma once

// A streaming XML reader over expat: element starts and ends and character
// data, with namespaces resolved, delivered as the bytes come, so a part of
// any size is read in constant memory. Each event also tells where its bytes
// lie in the input, so a writer can copy what it does not change.
//
// Document type declarations are refused: the parts read here never have
// one, and without them no entity can expand.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct XML_ParserStruct;

namespace quillet::sheet::io {

class XmlStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Where the input stops being UTF-8, when that is what is wrong.
    static XmlStreamError notUtf8(std::uint64_t offset);
    std::optional<std::uint64_t> invalidUtf8At() const { return m_invalidUtf8At; }

private:
    std::optional<std::uint64_t> m_invalidUtf8At;
};

// "the part P holds text that is not UTF-8 (at byte N)": how every reader
// words it, as the CSV reader refuses such text too.
std::string notUtf8Text(const std::string& part, std::uint64_t offset);
// The same for whatever else went wrong in the part's XML.
std::string partFailure(const std::string& part, const XmlStreamError& error);

struct XmlName {
    std::string_view ns;     // the namespace URI; empty for none
    std::string_view local;  // "table-cell"
    std::string_view prefix; // as written: "table"; empty for none
    bool is(std::string_view nsUri, std::string_view name) const {
        return local == name && ns == nsUri;
    }
};

struct XmlAttribute {
    XmlName name;
    std::string_view value; // entities and character references resolved
};

class XmlHandler {
public:
    virtual void startElement(const XmlName& name, const std::vector<XmlAttribute>& attributes) = 0;
    virtual void endElement(const XmlName& name) = 0;
    virtual void characters(std::string_view text) { (void)text; }
    // Before the element that declares it starts; prefix empty for the default.
    virtual void namespaceDeclared(std::string_view prefix, std::string_view uri) {
        (void)prefix;
        (void)uri;
    }

protected:
    ~XmlHandler() = default;
};

class XmlStream {
public:
    explicit XmlStream(XmlHandler& handler);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Feeds the next bytes; `last` with the final ones. Throws
    // XmlStreamError for malformed XML (with its line), and rethrows what a
    // handler threw.
    void feed(std::string_view bytes, bool last);
    // Inside a handler: where the current event's bytes start in the whole
    // input, and how many there are (0 for the end of an empty element).
    std::uint64_t eventOffset() const;
    std::size_t eventLength() const;

private:
    static void onStart(void* self, const char* name, const char** attributes);
    static void onEnd(void* self, const char* name);
    static void onText(void* self, const char* text, int length);
    static void onNamespace(void* self, const char* prefix, const char* uri);
    static void onDoctype(void* self, const char*, const char*, const char*, int);
    void fail(std::exception_ptr error);
    XmlStreamError parseFailure() const;

    // Where an open element's name splits. Its end tag names it again, the
    // same text (the XML is well-formed), so that is not searched twice.
    struct OpenName {
        std::uint32_t nsSize, localAt, localSize, prefixAt, prefixSize;
        static OpenName of(const char* raw, const XmlName& name);
        XmlName in(const char* raw) const;
    };

    XmlHandler& m_handler;
    XML_ParserStruct* m_parser;
    std::exception_ptr m_error;
    std::vector<XmlAttribute> m_attributes;
    std::vector<OpenName> m_open;
};

// "table:style-name" -> its attribute; nullptr when absent.
const XmlAttribute* findAttribute(const std::vector<XmlAttribute>& attributes, std::string_view ns,
                                  std::string_view local);
// What escapeXml() writes for this character; nullptr when it goes as it is.
const char* xmlEntityOf(char32_t c) noexcept;
// Text for an attribute value or character data: & < > " escaped, and tabs
// and line breaks as character references.
std::string escapeXml(std::string_view text);
// The same, appended to `out` (no string of its own).
void appendEscapedXml(std::string& out, std::string_view text);

} // namespace quillet::sheet::io
