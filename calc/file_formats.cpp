#include "calc/file_formats.h"

#include <cstring>
#include <string>

#include "platform/text/ascii.h"

namespace quillet::calc {

namespace {

// CSV: comma (44), double quote (34), UTF-8 (76), from line 1, standard
// columns, US English (1033) for numbers, quoted fields not forced to text,
// special numbers not detected, cells saved as shown.
constexpr char kCsvOptions[] = "44,34,76,1,,1033,false,false,true";

constexpr FileFormat kFormats[] = {
    {"ods", "calc8", ""},
    {"ots", "calc8_template", ""},
    {"fods", "OpenDocument Spreadsheet Flat XML", ""},
    {"xlsx", "Calc MS Excel 2007 XML", ""},
    {"xlsm", "Calc MS Excel 2007 VBA XML", ""},
    {"xls", "MS Excel 97", ""},
    {"csv", "Text - txt - csv (StarCalc)", kCsvOptions},
};

} // namespace

const FileFormat* formatOf(const std::filesystem::path& path) {
    std::string extension = text::asciiLowered(path.extension().string());
    if (extension.size() < 2)
        return nullptr;
    extension.erase(0, 1);
    for (const FileFormat& f : kFormats)
        if (extension == f.extension)
            return &f;
    return nullptr;
}

} // namespace quillet::calc
