// The formula parser and evaluator on a small workbook: whatever the formula,
// evaluating it ends, and gives a value a cell can show or says it cannot.

#include "cells/evaluator.h"
#include "cells/ascii.h"
#include "fuzz/text_input.h"

#include <cmath>

namespace {

using namespace quillet::formula;

constexpr int kRows = 12;
constexpr int kColumns = 6;

// Own sheet and "Data" hold the same few cells of every kind in the top left
// corner; everything else is empty.
class SmallBook final : public CellResolver {
public:
    Value cellValue(const std::optional<std::u16string>& sheet, int row, int column) override {
        if (!sheetExists(sheet) || row > kRows || column > kColumns)
            return {};
        switch ((row * 7 + column) % 6) {
        case 0:
            return {};
        case 1:
            return Value::number(row * 1.5 - column);
        case 2:
            return Value::text(row % 2 ? u"Abc déf" : u"12");
        case 3:
            return Value::boolean(row % 2 == 0);
        case 4:
            return Value::error(static_cast<ErrorValue>(row % 7));
        default:
            return Value::number(column == 1 ? 0.0 : 1e300);
        }
    }
    bool sheetExists(const std::optional<std::u16string>& sheet) override {
        return !sheet || equalsIgnoringAsciiCase(*sheet, u"Data");
    }
    void visitCells(const std::optional<std::u16string>& sheet, const AreaRef& area,
                    const CellVisitor& visit) override {
        for (int row = area.first.row; row <= std::min(area.last.row, kRows); ++row)
            for (int column = area.first.column; column <= std::min(area.last.column, kColumns);
                 ++column) {
                const Value value = cellValue(sheet, row, column);
                if (!value.isEmpty() && !visit(value))
                    return;
            }
    }
    bool isDefinedName(const std::optional<std::u16string>&, std::u16string_view name) override {
        return equalsIgnoringAsciiCase(name, u"Rate");
    }
};

void checkShowable(const Evaluation& evaluation) {
    if (!evaluation.evaluated)
        return;
    const Value& value = evaluation.value;
    switch (value.kind()) {
    case Value::Kind::Number:
        QUILLET_FUZZ_CHECK(std::isfinite(value.numberValue()));
        break;
    case Value::Kind::Text:
    case Value::Kind::Boolean:
    case Value::Kind::Error:
        break;
    default:
        QUILLET_FUZZ_CHECK(!"an evaluated formula gives a number, text, boolean or error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = u"=" + quillet::fuzz::textOf(data, size);
    const auto formula = Formula::parse(text);
    QUILLET_FUZZ_CHECK(formula.has_value() == tokenize(text).has_value());
    if (!formula)
        return 0;
    SmallBook book;
    // Once as the model evaluates (with a case mapping), once without one,
    // where non-ASCII text that needs mapping cannot be evaluated.
    const CaseMapping mapping{asciiUpper, asciiLower, {}};
    checkShowable(evaluate(*formula, book, mapping));
    checkShowable(evaluate(*formula, book));
    return 0;
}
