#include "calc/file_formats.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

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

bool isCsv(const FileFormat* format) {
    return format && std::strcmp(format->extension, "csv") == 0;
}

std::string csvInputProblem(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    // The line each field starts on: a line break inside quotes is part of
    // its field, and doubled quotes are one quote.
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t fieldLine = line;
        const std::size_t start = i;
        if (bytes[i] == '"') {
            for (++i; i < bytes.size(); ++i) {
                if (bytes[i] == '"') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (bytes[i] == '\n')
                    ++line;
            }
        }
        i = std::min(bytes.find_first_of(",\r\n", i), bytes.size());
        const std::string_view field = bytes.substr(start, i - start);
        if (text::findInvalidUtf8(field))
            return "line " + std::to_string(fieldLine) + ": the text is not UTF-8";
        if (field.find('\0') != std::string_view::npos)
            return "line " + std::to_string(fieldLine) +
                   ": it holds a NUL byte, which LibreOffice would drop";
        if (i < bytes.size() && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        if (i < bytes.size() && bytes[i] != ',')
            ++line;
        ++i;
    }
    return {};
}

} // namespace quillet::calc
