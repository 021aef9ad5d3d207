// Evaluating over a large range allocates nothing per cell. This program
// counts every allocation, so it is a test executable of its own.

#include "cells/evaluator.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/allocation_count.h"

namespace quillet::formula {
namespace {

// Column A holds its row number, column B a text, as stored values.
class Column : public CellResolver {
public:
    explicit Column(int rows) {
        m_numbers.reserve(static_cast<std::size_t>(rows));
        m_texts.reserve(static_cast<std::size_t>(rows));
        for (int row = 1; row <= rows; ++row) {
            m_numbers.push_back(Value::number(row));
            m_texts.push_back(Value::text(u"some text that is not short"));
        }
    }
    Value cellValue(const std::optional<std::u16string>&, int row, int column) override {
        if (row > static_cast<int>(m_numbers.size()))
            return Value();
        return column == 1 ? m_numbers[static_cast<std::size_t>(row - 1)] : Value();
    }
    bool sheetExists(const std::optional<std::u16string>& sheet) override { return !sheet; }
    // Texts are visited where they are stored, as a model does.
    void visitCells(const std::optional<std::u16string>& sheet, const AreaRef& area,
                    const CellVisitor& visit) override {
        if (area.first.column != 2) {
            CellResolver::visitCells(sheet, area, visit);
            return;
        }
        for (int row = area.first.row; row <= area.last.row; ++row)
            if (row <= static_cast<int>(m_texts.size()) &&
                !visit(m_texts[static_cast<std::size_t>(row - 1)]))
                return;
    }

private:
    std::vector<Value> m_numbers;
    std::vector<Value> m_texts;
};

struct Counted {
    Evaluation result;
    long long allocations;
};

Counted countedEvaluation(const Formula& formula, CellResolver& cells) {
    const long long before = test::allocationCount();
    Evaluation result = evaluate(formula, cells);
    return {std::move(result), test::allocationCount() - before};
}

TEST(Allocation, RangeFunctionsAllocateNothingPerCell) {
    const int rows = 100000;
    Column cells(rows);
    const std::u16string formulas[][2] = {
        {u"=SUM(A1:A100)", u"=SUM(A1:A100000)"},
        {u"=AVERAGE(A1:A100)+MAX(A1:A100)", u"=AVERAGE(A1:A100000)+MAX(A1:A100000)"},
        {u"=COUNTA(B1:B100)+COUNT(A1:A100)", u"=COUNTA(B1:B100000)+COUNT(A1:A100000)"},
    };
    for (const auto& pair : formulas) {
        auto small = Formula::parse(pair[0]);
        auto large = Formula::parse(pair[1]);
        ASSERT_TRUE(small && large);
        auto a = countedEvaluation(*small, cells);
        auto b = countedEvaluation(*large, cells);
        ASSERT_TRUE(a.result.evaluated && b.result.evaluated);
        EXPECT_EQ(a.allocations, b.allocations);
        EXPECT_LT(b.allocations, 20);
    }
    auto sum = Formula::parse(u"=SUM(A1:A100000)");
    auto total = evaluate(*sum, cells);
    EXPECT_EQ(total.value, Value::number(double(rows) * (rows + 1) / 2));
}

} // namespace
} // namespace quillet::formula
