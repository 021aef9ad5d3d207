#include <charconv>
#include <sstream>

#include "cells/a1.h"
#include "sheet/io/xlsx.h"
#include "sheet/io/xml_encoding.h"
#include "sheet/io/xml_text.h"
#include "sheet/io/zip_package.h"

namespace quillet::sheet::io {

void PartReader::parse(std::string_view text, const std::string& part) {
    feed(text, true, part);
}

// Keeps a pointer to `part`, not a copy, so the string must outlive the events and later calls of
// part(). A stream error is reworded to name the part; other exceptions thrown by a handler pass
// through.
void PartReader::feed(std::string_view piece, bool last, const std::string& part) {
    m_part = &part;
    try {
        m_stream.feed(piece, last);
    } catch (const XmlStreamError& e) {
        throw XlsxError(partFailure(part, e));
    }
}

void feedPart(const ZipReader& zip, const std::string& part,
              const std::function<void(std::string_view piece, bool last)>& feed) {
    std::string whole;
    bool streaming = false, first = true;
    zip.readChunks(part, [&](std::string_view piece) {
        if (first) {
            first = false;
            bool converted = false;
            streaming =
                utf8Part(std::string(piece), part, &converted).size() == piece.size() && !converted;
        }
        if (streaming)
            feed(piece, false);
        else
            whole.append(piece);
    });
    if (streaming) {
        feed({}, true);
        return;
    }
    const std::string text = utf8Part(std::move(whole), part);
    feed(text, true);
}

std::string qualifiedName(const XmlName& name) {
    if (name.prefix.empty())
        return std::string(name.local);
    std::string out(name.prefix);
    out += ':';
    out += name.local;
    return out;
}

// An attribute in a namespace is passed over, so asking for "id" does not return "r:id";
// attributeNamed() would.
std::string_view attributeOf(const std::vector<XmlAttribute>& attributes, std::string_view local,
                             bool* found) {
    for (const XmlAttribute& a : attributes)
        if (a.name.local == local && a.name.ns.empty()) {
            if (found)
                *found = true;
            return a.value;
        }
    if (found)
        *found = false;
    return {};
}

std::string_view localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node childElement(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child) == local)
            return child;
    return {};
}

std::vector<pugi::xml_node> childElements(const pugi::xml_node& node, std::string_view local) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child) == local)
            out.push_back(child);
    return out;
}

pugi::xml_attribute attributeNamed(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        if (name == local)
            return a;
        // The prefixes xmlns and xml are left out: a declaration such as xmlns:id names a
        // namespace and is no "id" attribute.
        const auto colon = name.find(':');
        if (colon != std::string_view::npos && name.substr(0, colon) != "xmlns" &&
            name.substr(0, colon) != "xml" && name.substr(colon + 1) == local)
            return a;
    }
    return {};
}

void parsePart(pugi::xml_document& doc, const std::string& text, const std::string& part) {
    requireUtf8(text, part); // pugixml would take malformed bytes as they are
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_auto);
    if (!result)
        throw XlsxError("the part " + part + " is not well-formed XML (" + result.description() +
                        " at byte " + std::to_string(result.offset) + ")");
    if (!doc.document_element())
        throw XlsxError("the part " + part + " has no content");
    // Parts are written back as UTF-8, whatever they were read in.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration)
            if (pugi::xml_attribute encoding = n.attribute("encoding"))
                encoding.set_value("UTF-8");
}

std::string serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    // Raw format adds no line breaks or indents, so whitespace stays as kParseFlags kept it.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// Cell names in a package are ASCII; any other byte widens to a unit the
// formula library refuses, so a malformed name stays malformed.
std::optional<CellPos> parseCellName(std::string_view text) {
    // Widened on the stack: every cell of a sheet read or written has a name.
    char16_t buffer[24];
    std::u16string heap;
    char16_t* wide = buffer;
    // An ordinary name fits the 24 units; longer text goes to the heap instead of overrunning the
    // buffer.
    if (text.size() > std::size(buffer)) {
        heap.resize(text.size());
        wide = heap.data();
    }
    // The cast to unsigned char matters where char is signed: byte 0xC3 must widen to U+00C3, not
    // U+FFC3.
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    const auto cell = formula::parseCell(std::u16string_view(wide, text.size()));
    if (!cell)
        return std::nullopt;
    return CellPos{cell->row, cell->column};
}

void appendCellName(std::string& out, CellPos p) {
    formula::appendColumnLetters(out, p.column);
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, p.row).ptr);
}

std::string cellName(CellPos p) {
    std::string out;
    appendCellName(out, p);
    return out;
}

std::optional<Area> parseAreaName(std::string_view text) {
    const auto colon = text.find(':');
    const auto first = parseCellName(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    if (colon == std::string_view::npos)
        return Area::cell(*first);
    const auto last = parseCellName(text.substr(colon + 1));
    if (!last)
        return std::nullopt;
    // The corners may come in either order: "B2:A1" gives the same area as "A1:B2".
    return Area{std::min(first->row, last->row), std::min(first->column, last->column),
                std::max(first->row, last->row), std::max(first->column, last->column)};
}

std::string areaName(const Area& a) {
    if (a.count() == 1)
        return cellName(a.topLeft());
    return cellName(a.topLeft()) + ":" + cellName({a.bottom, a.right});
}

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
    std::string path;
    // A leading slash counts from the package root, other targets from the folder of the source
    // part: "xl/workbook.xml" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
    if (target.starts_with('/')) {
        path = std::string(target.substr(1));
    } else {
        const auto slash = sourcePart.rfind('/');
        path = slash == std::string_view::npos ? std::string()
                                               : std::string(sourcePart.substr(0, slash + 1));
        path += target;
    }
    // Resolve "." and ".." segments.
    std::vector<std::string> segments;
    std::size_t from = 0;
    // After the last segment `to + 1` lies past the end, which stops the loop. Empty segments from
    // doubled slashes drop out, and ".." at the root has nothing to remove and is ignored.
    while (from <= path.size()) {
        const auto to = std::min(path.find('/', from), path.size());
        const std::string segment = path.substr(from, to - from);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        from = to + 1;
    }
    std::string out;
    for (const auto& s : segments)
        out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string relativeTarget(std::string_view sourcePart, std::string_view targetPart) {
    // Folders both share are left out; each other folder of the source is a "..".
    std::size_t common = 0;
    for (std::size_t i = 0; i < sourcePart.size() && i < targetPart.size(); ++i) {
        if (sourcePart[i] != targetPart[i])
            break;
        if (sourcePart[i] == '/')
            common = i + 1;
    }
    std::string out;
    for (std::size_t i = common; i < sourcePart.size(); ++i)
        if (sourcePart[i] == '/')
            out += "../";
    out += targetPart.substr(common);
    return out;
}

std::string_view relationshipKind(std::string_view type) {
    const auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// The empty part name stands for the package itself and gives "_rels/.rels".
std::string relsPartOf(std::string_view part) {
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) +
           ".rels";
}

} // namespace quillet::sheet::io
