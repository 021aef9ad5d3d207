#pragma once

// The spreadsheet files this host reads and writes by name, with the
// filters Calc knows them by.

#include <filesystem>
#include <string>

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

} // namespace quillet::calc
