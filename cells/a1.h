#pragma once

// Cell and range references in A1 style: column letters, cells with optional
// `$`, rectangular areas, multi-area references with an optional
// `[Book]Sheet!` prefix, and the host's external address text.
//
// Malformed or out-of-bounds input gives std::nullopt everywhere in this
// header; nothing here throws.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::formula {

inline constexpr int kMaxColumn = 16384; // XFD
inline constexpr int kMaxRow = 1048576;

// "A" -> 1 ... "XFD" -> 16384, lower case accepted. Empty text, anything but
// ASCII letters, or a column past XFD gives nullopt.
std::optional<int> columnIndex(std::u16string_view letters);
// 1 -> "A" ... 16384 -> "XFD"; nullopt outside 1..kMaxColumn.
std::optional<std::u16string> columnLetters(int column);
// The same letters appended to `out` (a std::string or std::u16string), and
// "?" for a column outside, as the format functions write it: a name is
// built without a temporary string per piece.
template <class String> void appendColumnLetters(String& out, int column) {
    if (column < 1 || column > kMaxColumn) {
        out += '?';
        return;
    }
    typename String::value_type letters[4];
    int n = 0;
    for (; column > 0; column = (column - 1) / 26)
        letters[n++] = typename String::value_type('A' + (column - 1) % 26);
    while (n > 0)
        out += letters[--n];
}

struct CellRef {
    int row = 1;    // 1..kMaxRow
    int column = 1; // 1..kMaxColumn
    bool absRow = false;
    bool absColumn = false;
    friend bool operator==(const CellRef&, const CellRef&) = default;
};

// A rectangle with ordered corners: `first` is top-left, `last` bottom-right.
// Each corner's `$` flags travel with its coordinates when parsing puts the
// corners in order ("C9:B2" becomes "B2:C9").
struct AreaRef {
    CellRef first;
    CellRef last;

    bool isSingleCell() const { return first.row == last.row && first.column == last.column; }
    // Whole columns ("A:C") are the areas that run from row 1 to the last row.
    bool spansAllRows() const { return first.row == 1 && last.row == kMaxRow; }
    // Whole rows ("1:3") run from column A to the last column.
    bool spansAllColumns() const { return first.column == 1 && last.column == kMaxColumn; }
    int rowCount() const { return last.row - first.row + 1; }
    int columnCount() const { return last.column - first.column + 1; }
    friend bool operator==(const AreaRef&, const AreaRef&) = default;
};

// A reference as a person writes it: `Sheet2!A1:A3,C1`, `'[My Book]It''s'!B2`.
// The prefix, when given, applies to every area. `book` is the workbook name
// without its brackets.
struct Reference {
    std::optional<std::u16string> book;
    std::optional<std::u16string> sheet;
    std::vector<AreaRef> areas; // never empty after a successful parse
    friend bool operator==(const Reference&, const Reference&) = default;
};

// "B3", "$B$3", "b$3"; no spaces, no prefix.
std::optional<CellRef> parseCell(std::u16string_view text);
// "B3", "B2:C9", "$A:$C" (whole columns), "1:3" (whole rows).
std::optional<AreaRef> parseArea(std::u16string_view text);
// Areas joined by ",", with an optional prefix ("Sheet2!", "'My Sheet'!",
// "[Book1]Sheet1!", "'It''s'!") on the first area. A later area may repeat
// the prefix (so a formatted multi-area reference reads back), but a
// different prefix on a later area is refused: one reference, one sheet.
std::optional<Reference> parseReference(std::u16string_view text);

// Why parseReference refused a text, for a message that helps the person
// mend it.
enum class ReferenceFault {
    UnterminatedQuote, // "'My Sheet!A1"
    NoBangAfterQuote,  // "'My Sheet'A1"
    MalformedPrefix,   // "My Sheet!A1" (unquoted), "[Book1]!A1"
    MalformedArea,     // "B2:", "A1,,B2", "Sheet1!"
    MoreThanOneSheet,  // "Sheet1!A1,Sheet2!B1", "A1,Sheet1!B1"
};
// Where the text is a list a person typed (a command line's), and not a
// host's reference.
enum class ListSpacing {
    Exact,        // as the host takes references: no spaces anywhere
    AroundCommas, // spaces (and tabs) at either end and around each ","
};
// parseReference, saying why it refused: `fault` is set when the result is
// nullopt and left alone otherwise.
std::optional<Reference> parseReference(std::u16string_view text, ReferenceFault& fault,
                                        ListSpacing spacing = ListSpacing::Exact);

// "B3", "$B$3" as the flags say. The format functions expect coordinates
// within the sheet (as parsing gives them); a column outside reads "?".
std::u16string formatCell(const CellRef& cell);
// "B3" for one cell, "B2:C9", "A:C" for whole columns, "1:3" for whole rows.
std::u16string formatArea(const AreaRef& area);
// Every area carries the prefix, so each one reads back on its own:
// "Sheet2!A1:A3,Sheet2!C1".
std::u16string formatReference(const Reference& reference);

// True when the host writes the prefix of this workbook and sheet in quotes:
// a name with anything but ASCII letters, digits, '_' and '.', a name starting
// with a digit, or a sheet name that alone reads as a cell reference (A1, R1C1).
// Non-ASCII letters are quoted too: quoting is always safe, not quoting a name
// that needs it is not. `book` may be empty (no workbook part).
bool prefixNeedsQuotes(std::u16string_view book, std::u16string_view sheet);
// "Sheet1!", "[Book1]Sheet1!", "'[My Book]My Sheet'!", "'It''s'!".
std::u16string formatPrefix(std::u16string_view book, std::u16string_view sheet);

// The host's local A1 address, always absolute: "$B$3", "$B$2:$C$9",
// "$A:$A", areas joined by ",".
std::u16string address(std::span<const AreaRef> areas);
// The host's external A1 address: "[Book1]Sheet1!$B$3",
// "'[My Book]My Sheet'!$B$3". Each area of a multi-area range carries the
// prefix: "[Book1]Sheet1!$A$1:$A$3,[Book1]Sheet1!$C$1".
std::u16string externalAddress(std::u16string_view book, std::u16string_view sheet,
                               std::span<const AreaRef> areas);
// The same with the prefix formatPrefix() gave.
std::u16string prefixedAddress(std::u16string_view prefix, std::span<const AreaRef> areas);

} // namespace quillet::formula
