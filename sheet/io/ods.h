#pragma once

// Inside the OpenDocument spreadsheet reader and writer.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/io/read_limits.h"
#include "sheet/model.h"

namespace quillet::sheet::io {

class OdsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view kCalcExtNs =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
inline constexpr std::string_view kSpreadsheetMime =
    "application/vnd.oasis.opendocument.spreadsheet";

// A paragraph's character data as the cell's text: runs of XML layout
// whitespace fold into one space, and none starts a paragraph (text:s says
// what is meant).
class ParagraphFolding {
public:
    // A paragraph starts.
    void start() { *this = ParagraphFolding(); }
    // Something that is text but no character data (text:s, text:tab) came.
    void content() {
        m_empty = false;
        m_afterSpace = false;
    }
    void append(std::string& out, std::string_view chars) {
        for (char c : chars) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (m_empty || m_afterSpace)
                    continue;
                out += ' ';
                m_afterSpace = true;
            } else {
                out += c;
                m_afterSpace = false;
                m_empty = false;
            }
        }
    }

private:
    bool m_empty = true;
    bool m_afterSpace = false;
};

// The package a workbook came from, so that saving edits it.
struct OdsOrigin final : WorkbookOrigin {
    std::string bytes;
    std::string contentPart; // entry names as stored
    struct Table {
        std::u16string name;
        // The model's layoutVersion() when the sheet was read or saved.
        std::uint64_t layoutVersion = 0;
    };
    std::vector<Table> tables; // in the order of the file
};

// Notes each sheet's layout version, once the model holds the package.
void recordLayout(OdsOrigin& origin, const Workbook& book);
// Reads the package's structure (not its cells). Throws OdsError or ZipError.
std::unique_ptr<OdsOrigin> readOdsOrigin(std::string bytes);
// Opens the package as a new workbook named `name`. Throws OdsError or
// ZipError (LimitError past `budget`), before any workbook is opened.
ComPtr<Workbook> readOds(Application& app, std::string bytes, std::u16string name,
                         const ReadBudget& budget);
// The package to save: the origin edited, or a new one without an origin.
std::string writeOds(Workbook& book);

} // namespace quillet::sheet::io
