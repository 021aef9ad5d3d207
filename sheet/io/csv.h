#pragma once

// RFC 4180 text: fields separated by commas, records by CRLF or LF, a field
// quoted when it holds a comma, a quote or a line break ("" inside quotes is
// one quote). UTF-8, with or without a byte order mark.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::sheet::io {

class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// More fields on a line, or more records, than the reader was allowed:
// thrown at the first one too many, before the rest is split.
class CsvTooLarge : public CsvError {
public:
    enum class Bound { Fields, Records };
    CsvTooLarge(Bound bound, std::size_t line);
    Bound bound() const { return m_bound; }
    std::size_t line() const { return m_line; }

private:
    Bound m_bound;
    std::size_t m_line;
};

enum class CsvLineBreak : std::uint8_t { None, Lf, Cr, CrLf };

// How the text was laid out, so writing it back gives the same bytes. It
// keeps a bit or so per field, not the fields' text: a field's bytes follow
// from its text and whether it was quoted, except for a bare field holding a
// quote, which would be quoted if written anew.
struct CsvLayout {
    bool byteOrderMark = false;
    // The file's own style (its first line break), for records it did not have.
    std::string lineBreak = "\r\n";
    bool finalLineBreak = true;
    std::vector<std::size_t> fieldCounts; // per record
    // Of the source, empty for a table of our own: each record's line break,
    // whether each field (all records' fields in order) was quoted, and the
    // bare fields holding a quote by that same index, with their text.
    std::vector<CsvLineBreak> lineBreaks;
    std::vector<bool> quoted;
    std::vector<std::pair<std::size_t, std::u16string>> bareWithQuotes;
};

struct CsvTable {
    std::vector<std::vector<std::u16string>> records;
    CsvLayout layout;
};

struct CsvBounds {
    std::size_t fieldsPerRecord = std::numeric_limits<std::size_t>::max();
    std::size_t records = std::numeric_limits<std::size_t>::max();
};

// Splits the text record by record, handing each to `each` as soon as it is
// split (the fields may be moved from), so a reader holds one record's
// fields at a time. Throws CsvError for text that is not UTF-8, a quoted
// field never closed, or text after a closing quote; the message says which
// line. CsvTooLarge past the bounds.
CsvLayout readCsv(std::string_view bytes, const CsvBounds& bounds,
                  const std::function<void(std::vector<std::u16string>& fields)>& each);

// All the records at once.
CsvTable parseCsv(std::string_view bytes);

// The records as text laid out as `layout` says: each record has at least
// its field count there. A field the source has with the same text keeps its
// bytes, and a record its line break; another field is quoted when it needs
// it or was quoted.
std::string writeCsv(const std::vector<std::vector<std::u16string>>& records,
                     const CsvLayout& layout);

// Whether the field is quoted on writing no matter what.
bool fieldNeedsQuotes(std::u16string_view field);

} // namespace quillet::sheet::io
