#pragma once

// RFC 4180 text: fields separated by commas, records by CRLF or LF, a field
// quoted when it holds a comma, a quote or a line break ("" inside quotes is
// one quote). UTF-8, with or without a byte order mark.

#include <cstddef>
#include <set>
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

// How the text was laid out, so writing it back gives the same bytes.
struct CsvLayout {
    bool byteOrderMark = false;
    bool crlf = true;
    bool finalLineBreak = true;
    std::vector<std::size_t> fieldCounts; // per record
    // (record, field), both from 0, of fields written in quotes though
    // they need none.
    std::set<std::pair<std::size_t, std::size_t>> quoted;
};

struct CsvTable {
    std::vector<std::vector<std::u16string>> records;
    CsvLayout layout;
};

// Throws CsvError for text that is not UTF-8, a quoted field never closed,
// or text after a closing quote; the message says which line.
CsvTable parseCsv(std::string_view bytes);

// The records as text laid out as `layout` says: each record has at least
// its field count there, a field is quoted when it needs it or was quoted.
std::string writeCsv(const std::vector<std::vector<std::u16string>>& records,
                     const CsvLayout& layout);

// Whether the field is quoted on writing no matter what.
bool fieldNeedsQuotes(std::u16string_view field);

} // namespace quillet::sheet::io
