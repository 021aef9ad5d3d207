#pragma once

// One pass over an XML part (expat underneath): events with the byte span
// each tag takes in the text, so a writer can copy everything it does not
// change as it was and substitute the rest.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace quillet::sheet::io {

// The element's name without its namespace prefix.
std::string_view localPart(std::string_view name);
// Attribute `local` (prefix ignored, namespace declarations skipped) of an
// expat attribute list; empty and `found` false when absent.
std::string_view attributeOf(const char** attributes, std::string_view local,
                             bool* found = nullptr);
// Text escaped for an attribute value in double quotes; tabs and line breaks
// as character references, which attribute normalisation would fold.
void appendEscapedAttribute(std::string& out, std::string_view text);
// Text escaped for element content.
void appendEscapedText(std::string& out, std::string_view text);
// "<name a="1" b="2"" of the attributes as given, without the closing ">".
void appendStartTag(std::string& out, std::string_view name, const char** attributes);

class XmlStream {
public:
    virtual ~XmlStream() = default;
    // Parses the whole part, UTF-8 (see utf8Part()). Throws XlsxError
    // naming `part` for malformed XML, or what a handler threw.
    void parse(std::string_view text, const std::string& part);

protected:
    virtual void start(std::string_view name, const char** attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view chars) { (void)chars; }

    // The event in hand takes the bytes [tagBegin(), tagEnd()); an empty
    // element's end takes none (tagBegin() == tagEnd()), its start all of it.
    std::size_t tagBegin() const;
    std::size_t tagEnd() const;
    const std::string& part() const { return *m_part; }

private:
    struct Callbacks;
    void* m_parser = nullptr;
    const std::string* m_part = nullptr;
    std::exception_ptr m_failure;
};

// The part as UTF-8 with a declaration saying so: one declared in
// ISO-8859-1 or US-ASCII, or in UTF-16 (byte order mark or not), is
// converted; UTF-8 comes back as it is (its byte order mark dropped).
// Throws XlsxError for an encoding this program does not read.
// `converted` tells whether anything but a byte order mark changed.
std::string utf8Part(std::string bytes, const std::string& part, bool* converted = nullptr);

} // namespace quillet::sheet::io
