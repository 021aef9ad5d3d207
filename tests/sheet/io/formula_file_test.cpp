/*
 * Checks the translation between a formula as the package stores it, without "=" and with some
 * functions prefixed, and as the model holds it. Most cases run both ways, so neither direction
 * may lose anything.
 */
#include <gtest/gtest.h>

#include "sheet/io/formula_file.h"

namespace quillet::sheet::io {
namespace {

struct StoredFormula {
    std::u16string stored; // as in the package
    std::u16string model;  // as the model holds it
};

class FormulaInFile : public testing::TestWithParam<StoredFormula> {};

TEST_P(FormulaInFile, ReadsAndWritesBack) {
    EXPECT_EQ(formulaFromFile(GetParam().stored), GetParam().model);
    EXPECT_EQ(formulaForFile(GetParam().model), GetParam().stored);
}

// The prefix is taken off function names only: the same characters inside a quoted string stay, in
// both directions.
INSTANTIATE_TEST_SUITE_P(
    Table, FormulaInFile,
    testing::Values(StoredFormula{u"SUM(A1:A3)", u"=SUM(A1:A3)"},
                    StoredFormula{u"_xlfn.CONCAT(\"_xlfn.\",A1)", u"=CONCAT(\"_xlfn.\",A1)"},
                    StoredFormula{u"IF(A1,_xlfn.TEXTJOIN(\",\",TRUE,B1:B2),\"\")",
                                  u"=IF(A1,TEXTJOIN(\",\",TRUE,B1:B2),\"\")"},
                    StoredFormula{u"_xlfn.STDEV.S(Sheet2!A1:A9)", u"=STDEV.S(Sheet2!A1:A9)"}));

TEST(FormulaInFile, UnknownPrefixedFunctionsAndUntokenizableTextStayAsTheyAre) {
    // The name is put in capitals together with its prefix, and writing does not restore the lower
    // case.
    EXPECT_EQ(formulaFromFile(u"_xlfn.SOMEDAY(A1)"), u"=_XLFN.SOMEDAY(A1)");
    EXPECT_EQ(formulaForFile(u"=_XLFN.SOMEDAY(A1)"), u"_XLFN.SOMEDAY(A1)");
    EXPECT_EQ(formulaFromFile(u"Table1[Col]+1"), u"=Table1[Col]+1");
    EXPECT_EQ(formulaForFile(u"=Table1[Col]+1"), u"Table1[Col]+1");
}

} // namespace
} // namespace quillet::sheet::io
