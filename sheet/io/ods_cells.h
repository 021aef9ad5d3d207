#pragma once

// Inside the OpenDocument writer: cells as content.xml holds them, what both
// the editor of an existing package and a new package write.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/io/xml_stream.h"
#include "sheet/model.h"

namespace quillet::sheet::io::ods {

class CellParagraphs;

struct Attr {
    std::string ns, local, prefix, value;
};
using Attrs = std::vector<Attr>;

Attrs copyAttrs(const std::vector<XmlAttribute>& attributes);
void removeAttr(Attrs& attrs, std::string_view ns, std::string_view local);
// The value as written; empty when absent.
std::string attrValue(const Attrs& attrs, std::string_view ns, std::string_view local);

// The prefixes content.xml binds; LibreOffice's own where it binds none.
class Prefixes {
public:
    void declare(std::string_view prefix, std::string_view ns);
    std::string of(std::string_view ns) const;
    std::string name(std::string_view ns, std::string_view local) const;

private:
    std::map<std::string, std::string> m_byNs;
};

void setAttr(Attrs& attrs, const Prefixes& prefixes, std::string_view ns, std::string_view local,
             std::string value);
// A count attribute: written only when it is not 1.
void setCount(Attrs& attrs, const Prefixes& prefixes, std::string_view local, long n);
std::string elementXml(const std::string& name, const Attrs& attrs, std::string_view inner);

// Characters XML 1.0 cannot carry (control characters but tab and line
// breaks, U+FFFE, U+FFFF), which LibreOffice leaves out of what it writes.
bool isXmlForbidden(char16_t c);
std::u16string withoutXmlForbidden(std::u16string_view text);

// One line of text as a paragraph's content: runs of spaces and tabs
// spelled out, since XML layout inside a paragraph folds them, and
// characters XML cannot carry left out, as LibreOffice leaves them out.
void appendLineXml(std::string& out, std::u16string_view line, const Prefixes& prefixes);
// The text's lines, split at CR LF, CR and LF.
std::vector<std::u16string_view> lines(std::u16string_view text);
// The text as paragraphs: a line break starts a new one.
std::string paragraphsXml(std::u16string_view text, const Prefixes& prefixes);

// What a sheet's cells become in the file.
class CellWriter {
public:
    CellWriter(const Worksheet& sheet, const Prefixes& prefixes)
        : m_sheet(sheet), m_prefixes(prefixes) {}

    // A merged area's place of a cell: its top-left corner (the area), or
    // covered, or neither.
    struct MergeState {
        bool covered = false;
        std::optional<Area> area;
        friend bool operator==(const MergeState&, const MergeState&) = default;
    };
    MergeState mergeAt(CellPos p) const;
    void applyMerge(std::string& local, Attrs& attrs, CellPos p) const;

    // The cell's value attributes and paragraphs from the model. For a
    // formula kept as the file has it (`keepFormula`), only its value. A
    // text goes into the cell's old paragraphs (`kept`) when they take it.
    void fill(Attrs& attrs, std::string& inner, CellPos p, bool keepFormula,
              const CellParagraphs* kept = nullptr) const;
    // A cell written from the model alone.
    std::string freshCell(CellPos p) const;
    std::string emptyCells(long n) const;
    // Row r's cells from column `from` through `to`, from the model alone.
    std::string freshCells(int r, int from, int to) const;
    // Rows from..to (inclusive) from the model alone; empty rows alike are
    // one repeated row.
    std::string freshRows(int from, int to) const;
    // Column elements for columns 1..to, hidden ones as the model has them.
    std::string freshColumns(int to) const;
    // A whole table from the model.
    std::string freshTable() const;

    const Worksheet& sheet() const { return m_sheet; }

private:
    // The last column row r needs written.
    int lastColumn(int r) const;

    const Worksheet& m_sheet;
    const Prefixes& m_prefixes;
};

} // namespace quillet::sheet::io::ods
