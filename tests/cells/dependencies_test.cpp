#include "cells/dependencies.h"

#include "cells/ascii.h"
#include "tests/support/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quillet::formula {
namespace {

using quillet::test::u16;
using quillet::test::u8;

std::string listed(const char* text) {
    auto formula = Formula::parse(u16(text));
    if (!formula)
        return "<refused>";
    std::string out;
    for (const auto& p : precedents(*formula)) {
        if (!out.empty())
            out += " ";
        if (p.sheet)
            out += u8(*p.sheet) + "!";
        out += u8(formatArea(p.area));
    }
    return out;
}

TEST(Precedents, ListEveryAreaAFormulaMayRead) {
    struct Case {
        const char* formula;
        const char* expected;
    };
    const Case cases[] = {
        {"=1+2", ""},
        {"=A1", "A1"},
        {"=A1+Sheet2!B2:C3*SUM('My Sheet'!A:A)", "A1 Sheet2!B2:C3 My Sheet!A:A"},
        {"=IF(A1,B1,C1/0)", "A1 B1 C1"},
        {"=SUM($A$1:B2,3:4)", "$A$1:B2 3:4"},
        // A range built by ":" reads the box around its corners.
        {"=SUM(A1:B2:C3)", "A1:C3"},
        {"=SUM(A1:IF(B1,C5,D9))", "A1:D9"},
        {"=SUM(Sheet2!A1:Sheet2!B2)", "Sheet2!A1:B2"},
        {"=SUM(A1:B2 B1:C3)", "A1:B2 B1:C3"},
        {"=SUM((A1,C3))", "A1 C3"},
        {"=foo+NEWFUNC(B1)", "B1"},
        {"=[Book2]Sheet1!A1+SUM(Sheet1:Sheet2!A1)", ""},
        {"='It''s'!A1", "It's!A1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(c.formula), c.expected) << c.formula;
}

TEST(Precedents, KeyedBySheet) {
    auto formula = Formula::parse(u"=A1+Sheet2!B1+Gone!C1+sheet2!D1");
    ASSERT_TRUE(formula);
    auto keyed = keyedPrecedents(*formula, u"SHEET1", [](std::u16string_view name) {
        std::u16string key(name);
        for (auto& c : key)
            c = asciiUpper(c);
        return key == u"SHEET2" ? std::optional<std::u16string>(key) : std::nullopt;
    });
    const std::vector<AreaAddress> expected = {
        {u"SHEET1", *parseArea(u"A1")},
        {u"SHEET2", *parseArea(u"B1")},
        {u"SHEET2", *parseArea(u"D1")},
    };
    EXPECT_EQ(keyed, expected);
}

// A graph built from formulas typed into cells of one sheet ("S") and,
// with a prefix, others.
class GraphTest : public ::testing::Test {
protected:
    void formula(const std::string& cell, const std::string& text) {
        auto parsed = Formula::parse(u16(text));
        ASSERT_TRUE(parsed) << text;
        const CellAddress address = at(cell);
        auto sameName = [](std::u16string_view name) {
            return std::optional<std::u16string>(name);
        };
        graph.setPrecedents(address, keyedPrecedents(*parsed, address.sheet, sameName));
    }

    static CellAddress at(const std::string& cell) {
        auto bang = cell.find('!');
        std::string sheet = bang == std::string::npos ? "S" : cell.substr(0, bang);
        auto ref = parseCell(u16(bang == std::string::npos ? cell : cell.substr(bang + 1)));
        return {u16(sheet), ref->row, ref->column};
    }

    static std::string name(const CellAddress& cell) {
        auto text = u8(formatCell({cell.row, cell.column}));
        return cell.sheet == u"S" ? text : u8(cell.sheet) + "!" + text;
    }

    // "B1 C1 *D1": the steps in order, circular ones starred.
    static std::string steps(const std::vector<DependencyGraph::Step>& steps) {
        std::string out;
        for (const auto& step : steps) {
            if (!out.empty())
                out += " ";
            if (step.circular)
                out += "*";
            out += name(step.cell);
        }
        return out;
    }

    std::string after(std::initializer_list<const char*> changed) {
        std::vector<CellAddress> cells;
        for (const char* cell : changed)
            cells.push_back(at(cell));
        return steps(graph.recalculationAfter(cells));
    }

    DependencyGraph graph;
};

TEST_F(GraphTest, RecalculatesOnlyDependantsAfterWhatTheyRead) {
    formula("B1", "=A1+1");
    formula("C1", "=B1*2");
    formula("D1", "=SUM(B1:C1)");
    formula("E1", "=Z9");
    EXPECT_EQ(after({"A1"}), "B1 C1 D1");
    EXPECT_EQ(after({"C1"}), "C1 D1");
    EXPECT_EQ(after({"Z9"}), "E1");
    EXPECT_EQ(after({"A2"}), "");
    EXPECT_EQ(after({"A1", "Z9"}), "B1 C1 D1 E1");
    // Independent formulas follow the order of the changed cells.
    EXPECT_EQ(after({"Z9", "A1"}), "E1 B1 C1 D1");
}

TEST_F(GraphTest, ADependantComesOnceAfterAllItReads) {
    // D1 reads A1 directly and through a chain; it must wait for the chain.
    formula("D1", "=A1+C1");
    formula("C1", "=B1");
    formula("B1", "=A1");
    EXPECT_EQ(after({"A1"}), "B1 C1 D1");
}

TEST_F(GraphTest, OtherSheetsAndAreas) {
    formula("B1", "=SUM(T!A1:A100)");
    formula("T!C1", "=S!B1");
    formula("T!C2", "=B1");
    EXPECT_EQ(after({"T!A50"}), "B1 T!C1");
    EXPECT_EQ(after({"A50"}), "");
    EXPECT_EQ(after({"T!B1"}), "T!C2");
}

TEST_F(GraphTest, CyclesAreMarkedNotFollowed) {
    formula("A1", "=B1");
    formula("B1", "=A1+1");
    formula("C1", "=A1*2");
    formula("A5", "=SUM(A1:A9)");
    formula("D1", "=D1");
    formula("E1", "=X1");
    auto order = after({"A1"});
    EXPECT_TRUE(order == "*A1 *B1 *A5 C1" || order == "*B1 *A1 *A5 C1" ||
                order == "*A1 *B1 C1 *A5" || order == "*B1 *A1 C1 *A5")
        << order;
    EXPECT_EQ(after({"D1"}), "*D1");
    EXPECT_EQ(after({"E1"}), "E1");
    EXPECT_EQ(after({"X1"}), "E1");
}

TEST_F(GraphTest, ReplacingAndRemovingAFormula) {
    formula("B1", "=A1");
    formula("B1", "=A2");
    EXPECT_EQ(after({"A1"}), "");
    EXPECT_EQ(after({"A2"}), "B1");
    formula("C1", "=SUM(A1:A3)");
    formula("C1", "=1");
    EXPECT_EQ(after({"A2"}), "B1");
    graph.remove(at("B1"));
    EXPECT_FALSE(graph.isFormula(at("B1")));
    EXPECT_EQ(after({"A2"}), "");
    EXPECT_TRUE(graph.dependants(at("A2")).empty());
}

TEST_F(GraphTest, WideAndNarrowAreas) {
    formula("A10", "=SUM(1:3)");
    formula("B10", "=SUM(A1:CZ2)");
    formula("C10", "=SUM(B1:C5)");
    formula("D10", "=SUM(B1:C5,A1:CZ2)");
    EXPECT_EQ(after({"XFD3"}), "A10");
    EXPECT_EQ(after({"CZ2"}), "A10 B10 D10");
    EXPECT_EQ(after({"C5"}), "C10 D10");
    EXPECT_EQ(after({"D5"}), "");
    formula("D10", "=1");
    formula("A10", "=2");
    EXPECT_EQ(after({"C2"}), "B10 C10");
    graph.remove(at("B10"));
    graph.remove(at("C10"));
    EXPECT_EQ(after({"C2"}), "");
    EXPECT_EQ(after({"CZ2"}), "");
}

TEST_F(GraphTest, DependantsAreListedOnce) {
    formula("B1", "=A1+A1+SUM(A1:A2)");
    formula("B2", "=SUM(A1:A2)");
    auto readers = graph.dependants(at("A1"));
    std::vector<std::string> names;
    for (const auto& cell : readers)
        names.push_back(name(cell));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B1", "B2"}));
}

TEST_F(GraphTest, FullRecalculationOrdersEveryFormula) {
    formula("A3", "=A2+1");
    formula("A2", "=A1+1");
    formula("A1", "=5");
    formula("C1", "=C2");
    formula("C2", "=C1");
    auto order = graph.fullRecalculation();
    ASSERT_EQ(order.size(), 5u);
    std::map<std::string, std::size_t> position;
    for (std::size_t k = 0; k < order.size(); ++k)
        position[name(order[k].cell)] = k;
    EXPECT_LT(position["A1"], position["A2"]);
    EXPECT_LT(position["A2"], position["A3"]);
    for (const auto& step : order)
        EXPECT_EQ(step.circular, name(step.cell)[0] == 'C') << name(step.cell);
}

TEST_F(GraphTest, LongChainsNeedNoDeepRecursion) {
    // Each cell of column A reads the one above: a chain as long as a column.
    const int length = 100000;
    for (int row = 2; row <= length; ++row)
        graph.setPrecedents({u"S", row, 1}, {{u"S", {{row - 1, 1}, {row - 1, 1}}}});
    auto order = graph.recalculationAfter(std::vector<CellAddress>{{u"S", 1, 1}});
    ASSERT_EQ(order.size(), static_cast<std::size_t>(length - 1));
    for (int k = 0; k < length - 1; ++k) {
        ASSERT_EQ(order[static_cast<std::size_t>(k)].cell.row, k + 2);
        ASSERT_FALSE(order[static_cast<std::size_t>(k)].circular);
    }
    // Closing the loop makes the whole chain one cycle.
    graph.setPrecedents({u"S", 1, 1}, {{u"S", {{length, 1}, {length, 1}}}});
    order = graph.recalculationAfter(std::vector<CellAddress>{{u"S", 1, 1}});
    ASSERT_EQ(order.size(), static_cast<std::size_t>(length));
    EXPECT_TRUE(std::all_of(order.begin(), order.end(), [](const auto& s) { return s.circular; }));
}

} // namespace
} // namespace quillet::formula
