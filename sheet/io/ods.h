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

// A paragraph's character data as the cell's text, as LibreOffice reads
// it: spaces are text, also several in a row or at the start, since
// LibreOffice writes them so in a cell with styled runs; a run of
// whitespace with a tab or line break in it is the XML's layout and folds
// into one space, and none starts a paragraph (text:s, text:tab say what
// is meant there).
//
// The character data comes in pieces, numbered by the caller; whitespace
// waits until what follows it decides it, and then goes to `emit(piece,
// text)` as the text of the piece its run started in.
class ParagraphFolding {
public:
    // A paragraph starts.
    void start() { *this = ParagraphFolding(); }

    template <typename Emit> void append(std::string_view chars, std::size_t piece, Emit&& emit) {
        std::size_t plain = 0; // where the characters not yet emitted start
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const char c = chars[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                if (m_waiting)
                    release(emit);
                continue;
            }
            if (i > plain)
                text(emit, piece, chars.substr(plain, i - plain));
            plain = i + 1;
            if (m_waiting++ == 0)
                m_waitingPiece = piece;
            m_layout = m_layout || c != ' ';
        }
        if (chars.size() > plain)
            text(emit, piece, chars.substr(plain));
    }
    // Text that is no character data (text:s, text:tab) comes next, or the
    // paragraph ends.
    template <typename Emit> void release(Emit&& emit) {
        if (m_waiting && !m_layout)
            text(emit, m_waitingPiece, std::string(m_waiting, ' '));
        else if (m_waiting && !m_empty)
            text(emit, m_waitingPiece, " ");
        m_waiting = 0;
        m_layout = false;
    }
    template <typename Emit> void content(Emit&& emit) {
        release(emit);
        m_empty = false;
    }

private:
    template <typename Emit> void text(Emit& emit, std::size_t piece, std::string_view t) {
        emit(piece, t);
        m_empty = false;
    }

    bool m_empty = true;
    std::size_t m_waiting = 0; // whitespace characters not yet decided
    std::size_t m_waitingPiece = 0;
    bool m_layout = false; // among them a tab or line break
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
