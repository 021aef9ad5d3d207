#pragma once

// RFC 4180 text: fields separated by commas, records by CRLF or LF, a field
// quoted when it holds a comma, a quote or a line break ("" inside quotes is
// one quote). UTF-8, with or without a byte order mark.

#include <cstddef>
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

// One record as the file spelled it.
struct CsvSourceRecord {
    std::vector<std::u16string> fields;
    std::vector<std::string> rawFields; // each field's bytes, quotes included
    std::string lineBreak;              // "\r\n", "\n", "\r", or "" at the end
};

// How the text was laid out, so writing it back gives the same bytes.
struct CsvLayout {
    bool byteOrderMark = false;
    // The file's own style (its first line break), for records it did not have.
    std::string lineBreak = "\r\n";
    bool finalLineBreak = true;
    std::vector<std::size_t> fieldCounts; // per record
    std::vector<CsvSourceRecord> source;   // per record, empty for a table of our own
};

struct CsvTable {
    std::vector<std::vector<std::u16string>> records;
    CsvLayout layout;
};

// Throws CsvError for text that is not UTF-8, a quoted field never closed,
// or text after a closing quote; the message says which line.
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
