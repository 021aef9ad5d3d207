#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

using quillet::test::runProcess;

TEST(QuilletSheetExecutableTest, HelpPrintsUsageAndSucceeds) {
    for (const char* option : {"--help", "-h"}) {
        const auto result = runProcess(QUILLET_SHEET_PATH, {option}, "");
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_EQ(result.out.rfind("Usage: quillet-sheet [OPTION]... [FILE]\n", 0), 0u)
            << result.out;
        EXPECT_NE(result.out.find("--no-add-ins"), std::string::npos);
        EXPECT_NE(result.out.find("\n  or:  quillet-sheet --convert MODE"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
}

TEST(QuilletSheetExecutableTest, AnUnknownOptionIsAUsageError) {
    const auto result = runProcess(QUILLET_SHEET_PATH, {"--bogus"}, "");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // Qt may warn about its environment first; ours is the end of the output.
    const std::string expected = "quillet-sheet: unknown option '--bogus'\n"
                                 "Try 'quillet-sheet --help' for more information.\n";
    // Has to stop the test first: the subtraction below is unsigned, and with a shorter output it
    // would wrap round and make substr throw.
    ASSERT_GE(result.err.size(), expected.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected);
}

} // namespace
