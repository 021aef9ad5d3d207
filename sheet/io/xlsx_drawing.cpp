// The shapes of a worksheet as a spreadsheet drawing part holds them: each
// one an anchored <xdr:sp> with its name, outline, place, fill and text.

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/text/utf8.h"
#include "sheet/io/xlsx.h"

namespace quillet::sheet::io {

namespace {

constexpr const char* kDrawingNs =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kMainDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Far past any sheet's size, yet summed without overflow.
constexpr std::int64_t kLargestOffset = std::int64_t(1) << 40;

pugi::xml_node add(pugi::xml_node parent, const char* name) {
    return parent.append_child(name);
}

pugi::xml_node addText(pugi::xml_node parent, const char* name, std::int64_t value) {
    pugi::xml_node node = parent.append_child(name);
    node.text().set(std::to_string(value).c_str());
    return node;
}

void appendCorner(pugi::xml_node anchor, const char* name, const ShapeAnchor::Corner& corner) {
    pugi::xml_node node = add(anchor, name);
    addText(node, "xdr:col", corner.cell.column - 1);
    addText(node, "xdr:colOff", corner.columnOffset);
    addText(node, "xdr:row", corner.cell.row - 1);
    addText(node, "xdr:rowOff", corner.rowOffset);
}

std::string rgbText(std::uint32_t rgb) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%06X", unsigned(rgb & 0xFFFFFF));
    return buffer;
}

void appendSolidFill(pugi::xml_node parent, std::uint32_t rgb) {
    add(add(parent, "a:solidFill"), "a:srgbClr").append_attribute("val") = rgbText(rgb).c_str();
}

// One paragraph a line, centred, in white: as this host draws the text.
void appendText(pugi::xml_node sp, const std::u16string& text) {
    pugi::xml_node body = add(sp, "xdr:txBody");
    pugi::xml_node bodyPr = add(body, "a:bodyPr");
    bodyPr.append_attribute("vertOverflow") = "clip";
    bodyPr.append_attribute("rtlCol") = "0";
    bodyPr.append_attribute("anchor") = "ctr";
    add(body, "a:lstStyle");
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(u'\n', from), text.size());
        pugi::xml_node p = add(body, "a:p");
        add(p, "a:pPr").append_attribute("algn") = "ctr";
        pugi::xml_node r = add(p, "a:r");
        pugi::xml_node rPr = add(r, "a:rPr");
        rPr.append_attribute("lang") = "en-US";
        rPr.append_attribute("sz") = "1100";
        appendSolidFill(rPr, 0xFFFFFF);
        const std::string line = quillet::text::toUtf8(text.substr(from, end - from));
        pugi::xml_node t = add(r, "a:t");
        if (!line.empty() && (line.front() == ' ' || line.back() == ' '))
            t.append_attribute("xml:space") = "preserve";
        t.text().set(line.c_str());
        if (end == text.size())
            break;
        from = end + 1;
    }
}

const char* presetOf(const Shape& shape) {
    return shape.kind() == u"Oval" ? "ellipse" : "rect";
}

std::u16string kindOf(std::string_view preset) {
    return preset == "ellipse" ? u"Oval" : u"Rectangle";
}

std::int64_t numberIn(const pugi::xml_node& node, std::int64_t low, std::int64_t high) {
    const std::string_view text = node.text().get();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return low;
    return std::clamp(value, low, high);
}

ShapeAnchor::Corner cornerOf(const pugi::xml_node& node) {
    ShapeAnchor::Corner corner;
    corner.cell.column = int(numberIn(childElement(node, "col"), 0, kMaxColumn - 1)) + 1;
    corner.cell.row = int(numberIn(childElement(node, "row"), 0, kMaxRow - 1)) + 1;
    corner.columnOffset = numberIn(childElement(node, "colOff"), 0, kLargestOffset);
    corner.rowOffset = numberIn(childElement(node, "rowOff"), 0, kLargestOffset);
    return corner;
}

// Its paragraphs as lines; a line break within one is a line of its own.
std::u16string textOf(const pugi::xml_node& txBody) {
    std::string out;
    bool first = true;
    for (const pugi::xml_node& p : childElements(txBody, "p")) {
        if (!first)
            out += '\n';
        first = false;
        for (pugi::xml_node child = p.first_child(); child; child = child.next_sibling()) {
            const std::string_view local = localName(child);
            if (local == "r" || local == "fld")
                out += childElement(child, "t").text().get();
            else if (local == "br")
                out += '\n';
        }
    }
    return quillet::text::decodeValidUtf8(out);
}

void appendShapeAnchor(pugi::xml_node drawing, const Shape& shape, unsigned id,
                       bool declareNamespaces) {
    const ShapeAnchor& a = shape.anchor();
    pugi::xml_node anchor = add(drawing, a.to ? "xdr:twoCellAnchor" : "xdr:oneCellAnchor");
    if (declareNamespaces) {
        anchor.append_attribute("xmlns:xdr") = kDrawingNs;
        anchor.append_attribute("xmlns:a") = kMainDrawingNs;
    }
    appendCorner(anchor, "xdr:from", a.from);
    if (a.to) {
        appendCorner(anchor, "xdr:to", *a.to);
    } else {
        pugi::xml_node ext = add(anchor, "xdr:ext");
        ext.append_attribute("cx") = std::to_string(a.width).c_str();
        ext.append_attribute("cy") = std::to_string(a.height).c_str();
    }
    pugi::xml_node sp = add(anchor, "xdr:sp");
    sp.append_attribute("macro") = "";
    sp.append_attribute("textlink") = "";
    pugi::xml_node nv = add(sp, "xdr:nvSpPr");
    pugi::xml_node cNvPr = add(nv, "xdr:cNvPr");
    cNvPr.append_attribute("id") = id;
    cNvPr.append_attribute("name") = quillet::text::toUtf8(shape.name()).c_str();
    add(nv, "xdr:cNvSpPr");
    pugi::xml_node spPr = add(sp, "xdr:spPr");
    pugi::xml_node geometry = add(spPr, "a:prstGeom");
    geometry.append_attribute("prst") = presetOf(shape);
    add(geometry, "a:avLst");
    appendSolidFill(spPr, Shape::kFillRgb);
    pugi::xml_node line = add(spPr, "a:ln");
    line.append_attribute("w") = "19050";
    appendSolidFill(line, Shape::kOutlineRgb);
    if (!shape.text().empty())
        appendText(sp, shape.text());
    add(anchor, "xdr:clientData");
}

} // namespace

std::string drawingXml(const std::vector<ComPtr<Shape>>& shapes) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    pugi::xml_node root = doc.append_child("xdr:wsDr");
    root.append_attribute("xmlns:xdr") = kDrawingNs;
    root.append_attribute("xmlns:a") = kMainDrawingNs;
    unsigned id = 1;
    for (const auto& shape : shapes)
        appendShapeAnchor(root, *shape, ++id, false);
    return serialize(doc);
}

void appendShapes(pugi::xml_document& drawing, std::span<const ComPtr<Shape>> shapes) {
    pugi::xml_node root = drawing.document_element();
    // Ids are unique within the drawing: past the largest it has.
    unsigned id = 1;
    for (const pugi::xpath_node& found : root.select_nodes(".//*[local-name()='cNvPr']"))
        id = std::max(id, found.node().attribute("id").as_uint());
    for (const auto& shape : shapes)
        appendShapeAnchor(root, *shape, ++id, true);
}

std::vector<DrawnShape> readShapes(const pugi::xml_document& drawing) {
    std::vector<DrawnShape> out;
    const pugi::xml_node root = drawing.document_element();
    for (pugi::xml_node anchor = root.first_child(); anchor; anchor = anchor.next_sibling()) {
        const std::string_view kind = localName(anchor);
        const bool twoCell = kind == "twoCellAnchor";
        if (!twoCell && kind != "oneCellAnchor")
            continue;
        const pugi::xml_node sp = childElement(anchor, "sp");
        if (!sp)
            continue; // a picture, a chart, a group: the part keeps them
        DrawnShape shape;
        const pugi::xml_node spPr = childElement(sp, "spPr");
        shape.kind = kindOf(childElement(spPr, "prstGeom").attribute("prst").value());
        shape.name = quillet::text::decodeValidUtf8(
            childElement(childElement(sp, "nvSpPr"), "cNvPr").attribute("name").value());
        shape.anchor.from = cornerOf(childElement(anchor, "from"));
        if (twoCell) {
            shape.anchor.to = cornerOf(childElement(anchor, "to"));
        } else {
            const pugi::xml_node ext = childElement(anchor, "ext");
            shape.anchor.width =
                std::clamp<std::int64_t>(ext.attribute("cx").as_llong(), 0, kLargestOffset);
            shape.anchor.height =
                std::clamp<std::int64_t>(ext.attribute("cy").as_llong(), 0, kLargestOffset);
        }
        shape.text = textOf(childElement(sp, "txBody"));
        out.push_back(std::move(shape));
    }
    return out;
}

} // namespace quillet::sheet::io
