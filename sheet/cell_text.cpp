#include "sheet/cell_text.h"

#include "cells/typed.h"
#include "host/error.h"

namespace quillet::sheet {

formula::CellContent parseTyped(std::u16string_view text) {
    auto content = formula::parseAsTyped(text);
    if (!content)
        throw host::Error(host::kFailed, std::u16string(formula::kFormulaErrorMessage));
    return std::move(*content);
}

std::u16string formulaText(const formula::CellContent& content) {
    return formula::formulaText(content);
}

std::u16string displayText(const formula::CellContent& content) {
    return formula::displayText(content);
}

} // namespace quillet::sheet
