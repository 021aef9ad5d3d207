#pragma once

#include <string>

namespace quillet::test {

inline constexpr const char* kSpreadsheetNs =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// An xlsx package of one worksheet, `sheetXml` as it is, in a workbook whose
// one sheet is `sheetName`; with a shared-strings part, listed in the content
// types and the workbook's relationships, when `sharedStringsXml` is given.
std::string oneSheetPackage(const std::string& sheetXml, const std::string& sheetName = "S",
                            const std::string& sharedStringsXml = {});

} // namespace quillet::test
