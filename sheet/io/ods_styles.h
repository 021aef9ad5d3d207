#pragma once

// What an .ods file's styles say about how its cells look here: each cell
// style's number format (its data style written as a format code), and the
// widths and heights of column and row styles.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/io/xml_stream.h"

namespace quillet::sheet::io {

inline constexpr std::string_view kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
inline constexpr std::string_view kNumberNs = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";
inline constexpr std::string_view kFoNs =
    "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";

// "2.258cm", "0.5in", "12pt" as points; nullopt for anything else.
std::optional<double> lengthInPoints(std::string_view text);

class OdsStyles {
public:
    // The elements of office:styles or office:automatic-styles, from the
    // start of that element to its end; later styles of a name replace
    // earlier ones.
    void startElement(const XmlName& name, const std::vector<XmlAttribute>& attributes);
    void endElement(const XmlName& name);
    void characters(std::string_view text);

    // The format code of a cell style (its own data style or its parent's);
    // "" for General, which is also what a data style shows that this
    // program cannot write as a code.
    std::u16string formatCode(const std::string& cellStyle) const;
    std::optional<double> columnWidth(const std::string& style) const;
    // nullopt also for a row whose height follows its content.
    std::optional<double> rowHeight(const std::string& style) const;

private:
    struct DataStyle {
        std::u16string code; // this section alone
        bool supported = true;
        bool elapsed = false;                                     // hours past 24 go on counting
        std::vector<std::pair<std::u16string, std::string>> maps; // condition, style
    };
    struct CellStyle {
        std::string dataStyle;
        std::string parent;
    };
    std::u16string codeOf(const std::string& dataStyle) const;
    void element(const XmlName& name, const std::vector<XmlAttribute>& attributes);

    std::map<std::string, DataStyle> m_dataStyles;
    std::map<std::string, CellStyle> m_cellStyles;
    std::map<std::string, double> m_columnWidths;
    std::map<std::string, std::optional<double>> m_rowHeights;

    // The style being read.
    int m_depth = 0;
    std::string m_family, m_name;
    std::string m_dataKind; // "date-style", "percentage-style"…
    DataStyle m_data;
    bool m_inText = false;
    std::u16string m_text;
};

} // namespace quillet::sheet::io
