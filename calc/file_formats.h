#pragma once

// The spreadsheet files this host reads and writes by name, with the
// filters Calc knows them by.

#include <filesystem>
#include <string>
#include <string_view>

namespace quillet::calc {

struct FileFormat {
    const char* extension; // lower case, without the dot
    const char* filter;    // Calc's filter name
    // Explicit filter options, so that nobody's locale changes the file;
    // empty where the format needs none.
    const char* options;
};

// By the file name's extension, without regard to case; nullptr for an
// extension not listed (Calc may still open such a file by its content).
const FileFormat* formatOf(const std::filesystem::path& path);

// Whether the format is CSV, which Calc reads with the text's bytes as they
// come.
bool isCsv(const FileFormat* format);

// What in a CSV file's bytes Calc would change without a word, for the
// person ("line 3: ..."), or empty: text that is not UTF-8 (Calc puts
// U+FFFD in) and NUL bytes (Calc drops them). Lines are counted as the
// reference host counts them, the line a field starts on.
std::string csvInputProblem(std::string_view bytes);

} // namespace quillet::calc
