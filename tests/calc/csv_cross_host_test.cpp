// The same CSV files through both hosts' batch modes: what one host keeps
// the other keeps too, and what one refuses the other refuses in the same
// words. Calc's own import would drop NUL bytes and put U+FFFD for text
// that is not UTF-8; quillet-calc refuses both rather than save such a
// change.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/config_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using quillet::test::contains;
using quillet::test::ProcessResult;
using quillet::test::readFile;
using quillet::test::runWithoutLeakChecks;
using quillet::test::writeFile;

class CsvCrossHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_config.emplace();
        const ProcessResult reg =
            quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
    }
    static void TearDownTestSuite() { s_config.reset(); }

    struct Run {
        ProcessResult result;
        std::optional<std::string> output;
    };
    static Run convert(const char* program, const std::string& mode, const std::string& csv,
                       const std::string& name) {
        const fs::path input = s_config->path() / (name + ".csv");
        const fs::path output = s_config->path() / (name + "-out.csv");
        writeFile(input, csv);
        fs::remove(output);
        Run run{runWithoutLeakChecks(program,
                                     {"--convert", mode, "-o", output.string(), input.string()}),
                std::nullopt};
        if (fs::exists(output))
            run.output = readFile(output);
        return run;
    }

    static inline std::optional<quillet::test::ConfigDir> s_config;
};

struct SameCase {
    const char* mode;
    std::string csv;
    std::string converted;
};

TEST_F(CsvCrossHostTest, BothHostsWriteTheSameFile) {
    const SameCase cases[] = {
        {"upper", "abc,def\n", "ABC,DEF\n"},
        {"proper", "\"smith, anna\",\"two\nlines\"\n", "\"Smith, Anna\",\"Two\nLines\"\n"},
        {"upper", "\"say \"\"hi\"\"\",x\n", "\"SAY \"\"HI\"\"\",X\n"},
        {"upper",
         "\xC3\xA9lan,stra\xC3\x9F"
         "e,\xE2\x80\x8B\n",
         "\xC3\x89LAN,STRA\xC3\x9F"
         "E,\xE2\x80\x8B\n"},
        {"sentence", "mcdonald's dog. the end\n", "McDonald's dog. The end\n"},
    };
    int n = 0;
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.csv);
        const std::string name = "same" + std::to_string(n++);
        const Run sheet = convert(QUILLET_SHEET_PATH, c.mode, c.csv, name + "-sheet");
        const Run calc = convert(QUILLET_CALC_PATH, c.mode, c.csv, name + "-calc");
        ASSERT_EQ(sheet.result.exitCode, 0) << sheet.result.err;
        ASSERT_EQ(calc.result.exitCode, 0) << calc.result.err;
        EXPECT_EQ(sheet.output, c.converted);
        EXPECT_EQ(calc.output, c.converted);
    }
}

struct RefusedCase {
    std::string csv;
    const char* reason;
};

// Both exit 2, give the same reason and write nothing.
TEST_F(CsvCrossHostTest, TextThatIsNotUtf8IsRefusedByBothInTheSameWords) {
    const RefusedCase cases[] = {
        {"abc,d\xFF"
         "e\n",
         "it is not CSV text as this program reads it (line 1: the text is not "
         "UTF-8)"},
        // Overlong, and an encoded surrogate, on the line their field starts.
        {"a\nb,\"two\nlines \xC0\xAF\"\n", "(line 2: the text is not UTF-8)"},
        {"\xEF\xBB\xBF"
         "a\n\xED\xA0\x80\n",
         "(line 2: the text is not UTF-8)"},
    };
    int n = 0;
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.csv);
        const std::string name = "bad" + std::to_string(n++);
        const Run sheet = convert(QUILLET_SHEET_PATH, "upper", c.csv, name + "-sheet");
        const Run calc = convert(QUILLET_CALC_PATH, "upper", c.csv, name + "-calc");
        EXPECT_EQ(sheet.result.exitCode, 2) << sheet.result.err;
        EXPECT_EQ(calc.result.exitCode, 2) << calc.result.err;
        EXPECT_TRUE(contains(sheet.result.err, c.reason)) << sheet.result.err;
        EXPECT_TRUE(contains(calc.result.err, c.reason)) << calc.result.err;
        EXPECT_FALSE(sheet.output);
        EXPECT_FALSE(calc.output);
    }
}

// The reference host keeps a NUL as a character of its cell; Calc cannot,
// so quillet-calc says so instead of dropping it.
TEST_F(CsvCrossHostTest, ANulByteIsKeptByOneHostAndRefusedClearlyByTheOther) {
    const std::string csv("first\nhello\0world,x\n", 20);
    const Run sheet = convert(QUILLET_SHEET_PATH, "upper", csv, "nul-sheet");
    const Run calc = convert(QUILLET_CALC_PATH, "upper", csv, "nul-calc");
    ASSERT_EQ(sheet.result.exitCode, 0) << sheet.result.err;
    EXPECT_EQ(sheet.output, std::string("FIRST\nHELLO\0WORLD,X\n", 20));
    EXPECT_EQ(calc.result.exitCode, 2) << calc.result.err;
    EXPECT_TRUE(
        contains(calc.result.err, "(line 2: it holds a NUL byte, which LibreOffice would drop)"))
        << calc.result.err;
    EXPECT_FALSE(calc.output);
}

} // namespace
