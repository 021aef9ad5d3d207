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
        EXPECT_NE(result.out.find("\nExit status: 0 when the window is closed; 2 for a usage "
                                  "error or a FILE\nthat cannot be opened."),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.err, "");
    }
    const auto batch = runProcess(QUILLET_SHEET_PATH, {"--convert", "--help"}, "");
    EXPECT_EQ(batch.exitCode, 0);
    EXPECT_NE(batch.out.find("\nExit status: 0 done;"), std::string::npos) << batch.out;
}

// As from a terminal without any display: Qt cannot start there, and the
// answers must not need it.
quillet::test::ProcessResult runWithoutDisplay(const std::vector<std::string>& args) {
    std::vector<std::string> line = {
        "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", QUILLET_SHEET_PATH};
    line.insert(line.end(), args.begin(), args.end());
    return runProcess("/usr/bin/env", line, "");
}

TEST(QuilletSheetExecutableTest, VersionAndUsageErrorsNeedNoDisplay) {
    const auto version = runWithoutDisplay({"--version"});
    EXPECT_EQ(version.signal, 0);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quillet-sheet 1.08\n");
    EXPECT_EQ(version.err, "");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"a.csv", "b.csv"}}) {
        const auto result = runWithoutDisplay(args);
        EXPECT_EQ(result.signal, 0) << args.front();
        EXPECT_EQ(result.exitCode, 2) << args.front();
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Try 'quillet-sheet --help'"), std::string::npos) << result.err;
    }
}

TEST(QuilletSheetExecutableTest, AnUnknownOptionIsAUsageError) {
    const auto result = runProcess(QUILLET_SHEET_PATH, {"--bogus"}, "");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // Qt may warn about its environment first; ours is the end of the output.
    const std::string expected = "quillet-sheet: unknown option '--bogus'\n"
                                 "Try 'quillet-sheet --help' for more information.\n";
    ASSERT_GE(result.err.size(), expected.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected);
}

} // namespace
