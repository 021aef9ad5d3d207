#include "cells/evaluator.h"
#include "cells/host_case.h"

#include "tests/cells/cell_map.h"
#include "tests/support/utf.h"

#include <gtest/gtest.h>

namespace quillet::formula {
namespace {

using quillet::test::u16;
using quillet::test::u8;
using test::CellMap;
using test::shown;

struct Case {
    const char* formula;
    const char* expected;
};

class EvaluatorTest : public ::testing::Test {
protected:
    EvaluatorTest() {
        cells.set("A1", "1");
        cells.set("A2", "2");
        cells.set("A3", "3");
        cells.set("A4", "text");
        cells.set("A5", "TRUE");
        // A6 stays empty.
        cells.set("A7", "#DIV/0!");
        cells.set("B1", "'5");
        cells.set("B2", "abc");
        cells.set("B3", "4");
        cells.set("C1", " Hello  World ");
        cells.set("Sheet2", "A1", "10");
        cells.set("Sheet2", "A2", "20");
        cells.set("My Sheet", "B2", "3");
        cells.set("My Sheet", "C3", "4");
    }

    std::string run(const char* formula, const CaseMapping& mapping = {}) {
        auto parsed = Formula::parse(u16(formula));
        if (!parsed)
            return "<refused>";
        return shown(evaluate(*parsed, cells, mapping));
    }

    void check(std::initializer_list<Case> cases, const CaseMapping& mapping = {}) {
        for (const auto& c : cases)
            EXPECT_EQ(run(c.formula, mapping), c.expected) << c.formula;
    }

    CellMap cells;
};

TEST(FormulaStructure, PrecedenceAndAssociativity) {
    const Case cases[] = {
        {"=1+2*3", "(1+(2*3))"},
        {"=(1+2)*3", "((1+2)*3)"},
        {"=2^3^2", "((2^3)^2)"},
        {"=-2^2", "((-2)^2)"},
        {"=2^-2", "(2^(-2))"},
        {"=10-4-3", "((10-4)-3)"},
        {"=12/3*2", "((12/3)*2)"},
        {"=-A1%", "((-A1)%)"},
        {"=50%^2", "((50%)^2)"},
        {"=1+2&3", "((1+2)&3)"},
        {"=1&2=3&4", "((1&2)=(3&4))"},
        {"=1=1=TRUE", "((1=1)=TRUE)"},
        {"=1<2<>FALSE", "((1<2)<>FALSE)"},
        {"=--1", "(-(-1))"},
        {"=-A1:B2:C3", "(-(A1:B2:C3))"},
        {"=SUM(A1:B2,)", "SUM(A1:B2,<missing>)"},
        {"=SUM((A1,B2))", "SUM((A1,B2))"},
        {"=SUM(A1:B2 B1:C3)", "SUM((A1:B2 B1:C3))"},
        {"=-(A1,B2)", "(-(A1,B2))"},
        {"=if(a1,,1)", "IF(A1,<missing>,1)"},
        {"=now()", "NOW()"},
        {"=\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {"=sheet2!a1+'My Sheet'!B2:c3", "(sheet2!A1+'My Sheet'!B2:C3)"},
        {"={1,2}+1", "(<unsupported: array constant>+1)"},
        {"=[Book2]Sheet1!A1", "<unsupported: reference to another workbook>"},
        {"=SUM(Sheet1:Sheet3!A1)", "SUM(<unsupported: reference across sheets>)"},
        {"=Sheet1!#REF!+#n/a", "(#REF!+#N/A)"},
        {"= 1 +\n 2 * 3 ", "(1+(2*3))"},
    };
    for (const auto& c : cases) {
        auto formula = Formula::parse(u16(c.formula));
        ASSERT_TRUE(formula) << c.formula;
        EXPECT_EQ(u8(formula->structure()), c.expected) << c.formula;
    }
}

TEST(FormulaStructure, RefusesWhatTheTokenizerRefuses) {
    FormulaError error;
    EXPECT_FALSE(Formula::parse(u"=1+", &error));
    EXPECT_EQ(error.position, 3u);
    EXPECT_FALSE(Formula::parse(u"=SUM(1"));
    EXPECT_FALSE(Formula::parse(u"1+1"));
}

TEST(FormulaStructure, DeepNestingIsNotEvaluatedAndDoesNotCrash) {
    CellMap cells;
    std::u16string chain = u"=1";
    for (int k = 0; k < 20000; ++k)
        chain += u"+1";
    std::u16string nested = u"=" + std::u16string(20000, u'(') + u"1" + std::u16string(20000, u')');
    for (const auto& text : {chain, nested}) {
        auto formula = Formula::parse(text);
        ASSERT_TRUE(formula);
        auto result = evaluate(*formula, cells);
        EXPECT_FALSE(result.evaluated);
        EXPECT_EQ(u8(result.reason), "formula nested too deeply");
    }
    // Below the limit it evaluates.
    std::u16string shorter = u"=1";
    for (int k = 0; k < 500; ++k)
        shorter += u"+1";
    auto formula = Formula::parse(shorter);
    ASSERT_TRUE(formula);
    EXPECT_EQ(shown(evaluate(*formula, cells)), "501");
}

TEST_F(EvaluatorTest, PrecedenceGivesSpreadsheetResults) {
    check({
        {"=1+2*3", "7"},       {"=(1+2)*3", "9"},  {"=2^3^2", "64"},
        {"=-2^2", "4"},        {"=0-2^2", "-4"},   {"=2^-1", "0.5"},
        {"=10-4-3", "3"},      {"=12/3/2", "2"},   {"=2*3%", "0.06"},
        {"=50%^2", "0.25"},    {"=-50%", "-0.5"},  {"=1+2&3", "\"33\""},
        {"=1&2+3", "\"15\""},  {"=1+1=2", "TRUE"}, {"=\"a\"&1=\"A1\"", "TRUE"},
        {"=1=1=TRUE", "TRUE"}, {"=--1", "1"},      {"=3-(-2)", "5"},
        {"=+\"a\"", "\"a\""},  {"=-A1:A1", "-1"},
    });
}

TEST_F(EvaluatorTest, CoercesAsSpreadsheetsDo) {
    check({
        {"=\"1\"+1", "2"},
        {"=\"a\"+1", "#VALUE!"},
        {"=TRUE+1", "2"},
        {"=FALSE*5", "0"},
        {"=A6+1", "1"},
        {"=A6&\"x\"", "\"x\""},
        {"=\" 2 \"*2", "4"},
        {"=\"50%\"*2", "1"},
        {"=\"1e3\"+0", "1000"},
        {"=\"\"+1", "#VALUE!"},
        {"=\"TRUE\"+1", "#VALUE!"},
        {"=1.5&\"\"", "\"1.5\""},
        {"=TRUE&\"\"", "\"TRUE\""},
        {"=1E+20&\"\"", "\"1E+20\""},
        {"=-0.25&\"\"", "\"-0.25\""},
        {"=B1*2", "10"},
        {"=B2*2", "#VALUE!"},
        {"=A5*3", "3"},
        // What a spreadsheet reads with its own rules (thousands, dates,
        // currency) is left to the cached value.
        {"=\"1,000\"+1", "cannot"},
        {"=\"1/2\"+1", "cannot"},
        // More digits than a spreadsheet writes into text.
        {"=0.1+0.2&\"\"", "cannot"},
        {"=1/3&\"\"", "cannot"},
    });
}

TEST_F(EvaluatorTest, ResultOfAReference) {
    check({
        {"=A1", "1"},
        {"=A6", "0"},
        {"=B1", "\"5\""},
        {"=A5", "TRUE"},
        {"=A7", "#DIV/0!"},
        {"=$A$2", "2"},
        {"=A1:A3", "cannot"},
        {"=(A1,A2)", "cannot"},
        {"=A1:A3+1", "cannot"},
    });
}

TEST_F(EvaluatorTest, Comparisons) {
    check({
        {"=\"abc\"=\"ABC\"", "TRUE"},
        {"=\"a\"<\"B\"", "TRUE"},
        {"=\"b\">\"A\"", "TRUE"},
        {"=\"ab\"<\"abc\"", "TRUE"},
        {"=\"a1\"<\"aa\"", "TRUE"},
        {"=\"a b\"<\"a1\"", "TRUE"},
        {"=1<\"a\"", "TRUE"},
        {"=999999<\"\"", "TRUE"},
        {"=\"z\"<TRUE", "TRUE"},
        {"=1<TRUE", "TRUE"},
        {"=FALSE<TRUE", "TRUE"},
        {"=A6=0", "TRUE"},
        {"=A6=\"\"", "TRUE"},
        {"=A6=FALSE", "TRUE"},
        {"=A6<1", "TRUE"},
        {"=\"1\"=1", "FALSE"},
        {"=2>1", "TRUE"},
        {"=2<=2", "TRUE"},
        {"=2>=3", "FALSE"},
        {"=1<>1", "FALSE"},
        {"=\"a-b\"=\"a+b\"", "FALSE"},
        {"=#N/A=1", "#N/A"},
        {"=1=A7", "#DIV/0!"},
        {"=0.5+0.25=0.75", "TRUE"},
        // Differences a spreadsheet's 15 digits would hide, and punctuation
        // that collation orders its own way, are not guessed at.
        {"=0.1+0.2=0.3", "cannot"},
        {"=\"a-b\"<\"a+b\"", "cannot"},
    });
}

TEST_F(EvaluatorTest, ErrorsPropagate) {
    check({
        {"=1/0", "#DIV/0!"},
        {"=1/0+#N/A", "#DIV/0!"},
        {"=#N/A+1/0", "#N/A"},
        {"=A7+1", "#DIV/0!"},
        {"=A7&\"x\"", "#DIV/0!"},
        {"=-A7", "#DIV/0!"},
        {"=A7%", "#DIV/0!"},
        {"=LEN(A7)", "#DIV/0!"},
        {"=UPPER(#NUM!)", "#NUM!"},
        {"=SUM(A1:A7)", "#DIV/0!"},
        {"=#REF!+1", "#REF!"},
        {"=Sheet1!#REF!", "#REF!"},
        {"=0^0", "#NUM!"},
        {"=0^-1", "#DIV/0!"},
        {"=(-8)^(1/3)", "#NUM!"},
        {"=(-2)^3", "-8"},
        {"=10^400", "#NUM!"},
        {"=1E+308*10", "#NUM!"},
        {"=SUM(1E+308,1E+308)", "#NUM!"},
    });
}

TEST_F(EvaluatorTest, OtherSheets) {
    check({
        {"=Sheet2!A1", "10"},
        {"=sheet2!A1+1", "11"},
        {"=SUM('My Sheet'!B2:C3)", "7"},
        {"=SUM(Sheet2!A1:Sheet2!A2)", "30"},
        {"=Sheet3!A1", "#REF!"},
        {"=SUM(Sheet3!A1:A2)", "#REF!"},
        {"='It''s'!A1", "#REF!"},
        {"=COUNT(Sheet3!A1)", "0"},
        {"=IF(FALSE,Sheet3!A1,1)", "1"},
        {"=[Book2]Sheet1!A1", "cannot"},
        {"=SUM(Sheet1:Sheet2!A1)", "cannot"},
        {"=SUM(Sheet2!A1:'My Sheet'!A2)", "#VALUE!"},
        // Whether the unnamed sheet is Sheet2 only the workbook knows.
        {"=SUM(A1:Sheet2!A2)", "cannot"},
    });
}

TEST_F(EvaluatorTest, IfEvaluatesOnlyTheBranchTaken) {
    check({
        {"=IF(TRUE,1,1/0)", "1"},
        {"=IF(FALSE,1/0,2)", "2"},
        {"=IF(TRUE,1,NEWFUNC(1))", "1"},
        {"=IF(FALSE,NEWFUNC(1),2)", "2"},
        {"=IF(FALSE,{1,2},2)", "2"},
        {"=IF(TRUE,NEWFUNC(1),2)", "cannot"},
        {"=IF(1/0,1,2)", "#DIV/0!"},
        {"=IF(\"abc\",1,2)", "#VALUE!"},
        {"=IF(\"true\",1,2)", "1"},
        {"=IF(FALSE,1)", "FALSE"},
        {"=IF(TRUE,,1)", "0"},
        {"=IF(FALSE,1,)", "0"},
        {"=IF(A6,1,2)", "2"},
        {"=IF(A1,\"y\",\"n\")", "\"y\""},
        {"=IF(A1:A2,1,2)", "cannot"},
        {"=SUM(IF(TRUE,A1:A3,0))", "6"},
        {"=IF(TRUE,A1:A3)", "cannot"},
        {"=IF(TRUE)", "cannot"},
    });
}

TEST_F(EvaluatorTest, UnknownFunctionsAndNames) {
    cells.definedNames = {u"TAXRATE"};
    check({
        {"=NEWFUNC(1)", "cannot"},
        {"=VLOOKUP(1,A1:B2,2)", "cannot"},
        {"=NEWFUNC(1/0)", "cannot"},
        {"=foo", "#NAME?"},
        {"=foo+1", "#NAME?"},
        {"=Sheet2!foo", "#NAME?"},
        {"=SUM(foo)", "#NAME?"},
        {"=COUNTA(foo)", "1"},
        {"=TaxRate*2", "cannot"},
        {"=LEN()", "cannot"},
    });
    auto formula = Formula::parse(u"=1+newFunc(2)");
    ASSERT_TRUE(formula);
    auto result = evaluate(*formula, cells);
    EXPECT_FALSE(result.evaluated);
    EXPECT_EQ(u8(result.reason), "unknown function NEWFUNC");
}

TEST_F(EvaluatorTest, Aggregates) {
    cells.setValue("", 5, 3, Value::text(u"")); // C5: a formula that gave ""
    check({
        {"=SUM(1,2,3)", "6"},
        {"=SUM(A1:A5)", "6"},
        {"=SUM(A1:A3,10)", "16"},
        {"=SUM(\"2\",TRUE)", "3"},
        {"=SUM(\"x\")", "#VALUE!"},
        {"=SUM(1,,2)", "3"},
        {"=SUM(B1)", "0"},
        {"=SUM(A6)", "0"},
        {"=SUM(#N/A,1)", "#N/A"},
        {"=SUM(A1:B2)", "3"},
        {"=SUM((A1,A3))", "4"},
        {"=SUM((A1,A3),A1:A2)", "7"},
        {"=SUM(A1:A3 A2:A4)", "5"},
        {"=SUM(A1 B2)", "#NULL!"},
        {"=SUM(A1:A3:B1)", "10"},
        {"=SUM(A1,B1:B3)", "5"},
        {"=A1:A3 A2:B2", "2"},
        {"=SUM((Sheet2!A1,Sheet2!A2))", "30"},
        {"=SUM((Sheet2!A1,'My Sheet'!B2))", "#VALUE!"},
        {"=SUM((A1,Sheet2!A1))", "cannot"},
        {"=SUM((A1,1))", "#VALUE!"},
        {"=SUM((A1,B1) A1)", "cannot"},
        {"=SUM(A1:(A3,B3))", "10"},
        {"=AVERAGE(A1:A3)", "2"},
        {"=AVERAGE(A4:A6)", "#DIV/0!"},
        {"=AVERAGE(1,2,\"3\",TRUE)", "1.75"},
        {"=AVERAGE(2,)", "1"},
        {"=AVERAGE(A1:A7)", "#DIV/0!"},
        {"=MIN(A1:A5)", "1"},
        {"=MAX(A1:A5)", "3"},
        {"=MAX(A4:A6)", "0"},
        {"=MIN(5,-2,TRUE)", "-2"},
        {"=MAX(A1:A3,\"7\")", "7"},
        {"=MIN(A1:A7)", "#DIV/0!"},
        {"=MIN(5,)", "0"},
        {"=MAX(-5,-3)", "-3"},
        {"=COUNT(A1:A7)", "3"},
        {"=COUNT(1,\"2\",\"x\",TRUE,#N/A)", "3"},
        {"=COUNT(B1:B2)", "0"},
        {"=COUNT(1,)", "cannot"},
        {"=COUNTA(A1:A7)", "6"},
        {"=COUNTA(1,\"\",#N/A)", "3"},
        {"=COUNTA(C5)", "1"},
        {"=COUNTA(A6)", "0"},
        {"=SUM()", "cannot"},
    });
}

TEST_F(EvaluatorTest, Logical) {
    check({
        {"=AND(TRUE,1)", "TRUE"},
        {"=AND(TRUE,0)", "FALSE"},
        {"=AND(A1:A5)", "TRUE"},
        {"=AND(A4)", "#VALUE!"},
        {"=AND(A4:A6,FALSE)", "FALSE"},
        {"=AND(FALSE,#N/A)", "#N/A"},
        {"=AND(A1:A7)", "#DIV/0!"},
        {"=OR(FALSE,0)", "FALSE"},
        {"=OR(FALSE,2)", "TRUE"},
        {"=OR(\"abc\")", "#VALUE!"},
        {"=OR(\"TRUE\")", "TRUE"},
        {"=NOT(0)", "TRUE"},
        {"=NOT(\"x\")", "#VALUE!"},
        {"=NOT(A6)", "TRUE"},
        {"=NOT(A1)", "FALSE"},
        {"=AND(1,)", "cannot"},
    });
}

TEST_F(EvaluatorTest, TextFunctions) {
    check({
        {"=LEN(\"abc\")", "3"},
        {"=LEN(123)", "3"},
        {"=LEN(A6)", "0"},
        {"=LEN(TRUE)", "4"},
        {"=LEN(1.5)", "3"},
        {"=LEFT(\"abc\")", "\"a\""},
        {"=LEFT(\"abc\",2)", "\"ab\""},
        {"=LEFT(\"abc\",10)", "\"abc\""},
        {"=LEFT(\"abc\",0)", "\"\""},
        {"=LEFT(\"abc\",-1)", "#VALUE!"},
        {"=LEFT(\"abc\",1.9)", "\"a\""},
        {"=LEFT(\"abc\",\"x\")", "#VALUE!"},
        {"=RIGHT(\"abc\",2)", "\"bc\""},
        {"=RIGHT(\"abc\")", "\"c\""},
        {"=RIGHT(12345,2)", "\"45\""},
        {"=RIGHT(\"abc\",1E+100)", "\"abc\""},
        {"=MID(\"abcdef\",2,3)", "\"bcd\""},
        {"=MID(\"abc\",5,2)", "\"\""},
        {"=MID(\"abc\",0,1)", "#VALUE!"},
        {"=MID(\"abc\",2,-1)", "#VALUE!"},
        {"=MID(\"abc\",3,10)", "\"c\""},
        {"=UPPER(\"abC1\")", "\"ABC1\""},
        {"=LOWER(\"ABc\")", "\"abc\""},
        {"=PROPER(\"hello wORLD o'neil\")", "\"Hello World O'Neil\""},
        {"=PROPER(\"2nd place\")", "\"2Nd Place\""},
        {"=TRIM(\"  a   b  \")", "\"a b\""},
        {"=TRIM(C1)", "\"Hello World\""},
        {"=TRIM(\"   \")", "\"\""},
        {"=CONCAT(\"a\",1,TRUE)", "\"a1TRUE\""},
        {"=CONCAT(A1:A6)", "\"123textTRUE\""},
        {"=CONCAT(\"a\",,\"b\")", "\"ab\""},
        {"=CONCAT(A1:A7)", "#DIV/0!"},
        {"=CONCATENATE(\"a\",A1,A6,\"b\")", "\"a1b\""},
        {"=CONCATENATE(A1:A2)", "cannot"},
        {"=_xlfn.CONCAT(\"a\",A1)", "\"a1\""},
        {"=_xlfn.NEWFUNC(1)", "cannot"},
        {"=FIND(\"b\",\"abcb\")", "2"},
        {"=FIND(\"b\",\"abcb\",3)", "4"},
        {"=FIND(\"B\",\"abc\")", "#VALUE!"},
        {"=FIND(\"\",\"abc\")", "1"},
        {"=FIND(\"\",\"abc\",3)", "3"},
        {"=FIND(\"a\",\"abc\",0)", "#VALUE!"},
        {"=FIND(\"a\",\"abc\",4)", "#VALUE!"},
        {"=FIND(\"?\",\"ab?\")", "3"},
        {"=SEARCH(\"B\",\"abc\")", "2"},
        {"=SEARCH(\"b?d\",\"abcd\")", "2"},
        {"=SEARCH(\"a*d\",\"xxabcd\")", "3"},
        {"=SEARCH(\"~*\",\"a*b\")", "2"},
        {"=SEARCH(\"~?\",\"ab?\")", "3"},
        {"=SEARCH(\"~~\",\"a~b\")", "2"},
        {"=SEARCH(\"?\",\"abc\",3)", "3"},
        {"=SEARCH(\"z\",\"abc\")", "#VALUE!"},
        {"=SEARCH(\"*c\",\"abcabc\",4)", "4"},
        {"=SEARCH(\"b*z\",\"abc\")", "#VALUE!"},
        {"=SEARCH(\"a*b*c\",\"xaxxbxxc\")", "2"},
        {"=SEARCH(\"*\",\"abc\")", "1"},
        {"=SEARCH(\"c*a\",\"abcab\")", "3"},
        {"=SEARCH(\"b?*c\",\"abxc\")", "2"},
        {"=SEARCH(\"a*x\",\"abab\")", "#VALUE!"},
        {"=SEARCH(\"a~b\",\"xa~b\")", "2"},
        {"=SUBSTITUTE(\"aaa\",\"a\",\"b\")", "\"bbb\""},
        {"=SUBSTITUTE(\"aaa\",\"a\",\"b\",2)", "\"aba\""},
        {"=SUBSTITUTE(\"abc\",\"\",\"x\")", "\"abc\""},
        {"=SUBSTITUTE(\"aaa\",\"a\",\"b\",0)", "#VALUE!"},
        {"=SUBSTITUTE(\"aaaa\",\"aa\",\"b\")", "\"bb\""},
        {"=SUBSTITUTE(\"Abc\",\"a\",\"x\")", "\"Abc\""},
        {"=SUBSTITUTE(\"aaa\",\"a\",\"b\",5)", "\"aaa\""},
        {"=SUBSTITUTE(\"a.b.c\",\".\",\"\")", "\"abc\""},
        {"=REPLACE(\"abcdef\",2,3,\"X\")", "\"aXef\""},
        {"=REPLACE(\"abc\",5,1,\"X\")", "\"abcX\""},
        {"=REPLACE(\"abc\",1,0,\"X\")", "\"Xabc\""},
        {"=REPLACE(\"abc\",0,1,\"X\")", "#VALUE!"},
        {"=REPLACE(\"abc\",2,-1,\"X\")", "#VALUE!"},
        {"=VALUE(\"12\")", "12"},
        {"=VALUE(\" 1.5 \")", "1.5"},
        {"=VALUE(\"abc\")", "#VALUE!"},
        {"=VALUE(TRUE)", "#VALUE!"},
        {"=VALUE(A6)", "0"},
        {"=VALUE(7)", "7"},
        {"=VALUE(\"50%\")", "0.5"},
        {"=VALUE(\"1/2\")", "cannot"},
        {"=VALUE(#N/A)", "#N/A"},
    });
}

TEST_F(EvaluatorTest, TextLongerThanACellHoldsIsAnError) {
    cells.setValue("", 1, 4, Value::text(std::u16string(20000, u'x'))); // D1
    check({
        {"=LEN(D1&\"x\")", "20001"},
        {"=D1&D1", "#VALUE!"},
        {"=CONCAT(D1,D1)", "#VALUE!"},
        {"=CONCATENATE(D1,D1)", "#VALUE!"},
        {"=SUBSTITUTE(D1,\"x\",\"xx\")", "#VALUE!"},
        {"=REPLACE(D1,1,0,D1)", "#VALUE!"},
        {"=LEN(SUBSTITUTE(D1,\"xx\",\"x\"))", "10000"},
    });
}

TEST_F(EvaluatorTest, CaseMappingComesFromTheHost) {
    // Without the host's mapping only ASCII is mapped.
    check({
        {"=UPPER(\"\xC3\xA9t\xC3\xA9\")", "cannot"},
        {"=\"\xC3\x89\"=\"\xC3\xA9\"", "cannot"},
        {"=\"\xC3\xA9\"=\"\xC3\xA9\"", "TRUE"},
        {"=PROPER(\"\xC3\xA9t\xC3\xA9\")", "cannot"},
        {"=SEARCH(\"\xC3\xA9\",\"t\xC3\xA9\")", "cannot"},
    });
    check(
        {
            {"=UPPER(\"\xC3\xA9t\xC3\xA9\")", "\"\xC3\x89T\xC3\x89\""},
            {"=LOWER(\"\xC3\x89T\xC3\x89\")", "\"\xC3\xA9t\xC3\xA9\""},
            {"=\"\xC3\x89\"=\"\xC3\xA9\"", "TRUE"},
            {"=SEARCH(\"\xC3\x89\",\"t\xC3\xA9\")", "2"},
            {"=FIND(\"\xC3\x89\",\"t\xC3\xA9\")", "#VALUE!"},
        },
        cells::hostCaseMapping());
    CaseMapping mapping;
    mapping.proper = [](std::u16string_view text) {
        return std::u16string(u"<").append(text).append(u">");
    };
    EXPECT_EQ(run("=PROPER(\"ab\")", mapping), "\"<ab>\"");
}

// A workbook that knows which cells it holds, as the model does.
class SparseCells : public CellMap {
public:
    Value cellValue(const std::optional<std::u16string>& sheet, int row, int column) override {
        ++singleReads;
        return CellMap::cellValue(sheet, row, column);
    }
    void visitCells(const std::optional<std::u16string>&, const AreaRef& area,
                    const CellVisitor& visit) override {
        for (const auto& [row, value] : column)
            if (row >= area.first.row && row <= area.last.row && area.first.column == 1)
                if (!visit(value))
                    return;
    }
    std::map<int, Value> column; // column A
    int singleReads = 0;
};

TEST(EvaluatorRanges, AggregatesVisitOnlyTheCellsTheWorkbookHolds) {
    SparseCells cells;
    cells.column[1] = Value::number(1.0);
    cells.column[500000] = Value::number(2.0);
    cells.column[1048576] = Value::text(u"x");
    auto formula = Formula::parse(u"=SUM(A:A)+COUNTA(A:A)*100");
    ASSERT_TRUE(formula);
    EXPECT_EQ(shown(evaluate(*formula, cells)), "303");
    EXPECT_EQ(cells.singleReads, 0);
}

TEST(EvaluatorRanges, AnErrorStopsTheVisit) {
    struct Counting : SparseCells {
        void visitCells(const std::optional<std::u16string>& sheet, const AreaRef& area,
                        const CellVisitor& visit) override {
            SparseCells::visitCells(sheet, area, [&](const Value& v) {
                ++visited;
                return visit(v);
            });
        }
        int visited = 0;
    } cells;
    cells.column[1] = Value::error(ErrorValue::NA);
    cells.column[2] = Value::number(1.0);
    auto formula = Formula::parse(u"=SUM(A1:A9)");
    ASSERT_TRUE(formula);
    EXPECT_EQ(shown(evaluate(*formula, cells)), "#N/A");
    EXPECT_EQ(cells.visited, 1);
}

TEST(EvaluatorRanges, DefaultVisitReadsEveryCellOfTheArea) {
    CellMap cells;
    cells.set("B2", "1");
    cells.set("C3", "2");
    auto formula = Formula::parse(u"=SUM(B2:C3)");
    ASSERT_TRUE(formula);
    EXPECT_EQ(shown(evaluate(*formula, cells)), "3");
    EXPECT_EQ(cells.cellReads, 4);
}

TEST(EvaluatorResults, ShownResultFallsBackToTheCachedValue) {
    CellMap cells;
    auto unsupported = evaluate(*Formula::parse(u"=NEWFUNC()"), cells);
    auto evaluated = evaluate(*Formula::parse(u"=1/0"), cells);
    EXPECT_EQ(shownResult(unsupported, CellContent::number(42)), CellContent::number(42));
    EXPECT_EQ(shownResult(unsupported, std::nullopt), CellContent::error(ErrorValue::Name));
    EXPECT_EQ(shownResult(evaluated, CellContent::number(42)),
              CellContent::error(ErrorValue::Div0));
    auto text = evaluate(*Formula::parse(u"=\"007\""), cells);
    EXPECT_EQ(shownResult(text, std::nullopt), CellContent::text(u"007"));
    EXPECT_EQ(displayText(shownResult(text, std::nullopt)), u"007");
}

TEST(EvaluatorResults, ValuesAndCellContents) {
    EXPECT_EQ(valueOf(CellContent::number(2.5)), Value::number(2.5));
    EXPECT_EQ(valueOf(CellContent::text(u"a")), Value::text(u"a"));
    EXPECT_EQ(valueOf(CellContent::boolean(true)), Value::boolean(true));
    EXPECT_EQ(valueOf(CellContent::error(ErrorValue::Ref)), Value::error(ErrorValue::Ref));
    EXPECT_EQ(valueOf(CellContent()), Value());
    EXPECT_EQ(resultContent(Value()), CellContent::number(0));
    EXPECT_EQ(resultContent(Value::text(u"x")), CellContent::text(u"x"));
    EXPECT_EQ(resultContent(Value::reference({})), CellContent::error(ErrorValue::Value));
    EXPECT_EQ(Value::number(std::numeric_limits<double>::infinity()),
              Value::error(ErrorValue::Num));
    EXPECT_NE(Value::number(0), Value::boolean(false));
    EXPECT_NE(Value::text(u""), Value());
}

TEST(EvaluatorResults, MaterialiseGivesTheCellsRowByRow) {
    CellMap cells;
    cells.set("A1", "1");
    cells.set("B2", "x");
    RangeReference reference{std::nullopt, {*parseArea(u"A1:B2")}};
    auto array = materialise(reference, cells);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->rows, 2);
    EXPECT_EQ(array->columns, 2);
    EXPECT_EQ(array->at(0, 0), Value::number(1));
    EXPECT_EQ(array->at(0, 1), Value());
    EXPECT_EQ(array->at(1, 0), Value());
    EXPECT_EQ(array->at(1, 1), Value::text(u"x"));
    EXPECT_FALSE(materialise({u"Nowhere", {*parseArea(u"A1")}}, cells));
    EXPECT_FALSE(materialise({std::nullopt, {*parseArea(u"A:A"), *parseArea(u"B1")}}, cells));
    EXPECT_FALSE(materialise({std::nullopt, {*parseArea(u"A:B")}}, cells));
}

} // namespace
} // namespace quillet::formula
