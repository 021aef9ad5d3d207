#pragma once

// Formula text as an OpenDocument spreadsheet stores it (OpenFormula:
// "of:=SUM([.A1:.B3];[$Sheet2.C1])") and as the model holds it (the A1
// grammar: "=SUM(A1:B3,Sheet2!C1)").

#include <optional>
#include <string>
#include <string_view>

namespace quillet::sheet::io {

// `stored` is the table:formula attribute, namespace prefix included
// ("of:=…"; "oooc:=…" is read the same way; "msoxl:=…" already holds A1
// text). nullopt when the formula says something the A1 grammar cannot (a
// reference across sheets or into another file, a union of computed
// references), or does not parse.
std::optional<std::u16string> formulaFromOds(std::u16string_view stored);
// `formula` starts with "="; gives the attribute's value. A formula that
// OpenFormula cannot say here (a reference into another workbook, whose file
// is unknown) is stored in the A1 grammar under "msoxl:": this program reads
// it back, LibreOffice shows an error for it instead of a wrong value.
std::u16string formulaForOds(std::u16string_view formula);

} // namespace quillet::sheet::io
