#include <gtest/gtest.h>

#include "app/window/command_line.h"

namespace quillet::app {
namespace {

using Outcome = CommandLine::Outcome;

// One row: the arguments without the program name, then the values parseCommandLine should leave
// in the result, compared field by field.
struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    bool empty;
    bool noAddIns;
    QString error;
    // Compared in every row, so a row that leaves it out states that no window file is kept:
    // "a.csv b.csv" must not leave a.csv behind, and a conversion's input is looked for in
    // batch.input instead.
    std::filesystem::path file = {};
};

TEST(CommandLineTest, OptionsAndUsageErrors) {
    const Case cases[] = {
        {{}, Outcome::Run, false, false, {}},
        {{"--empty"}, Outcome::Run, true, false, {}},
        {{"--no-add-ins", "--empty"}, Outcome::Run, true, true, {}},
        {{"--help"}, Outcome::Help, false, false, {}},
        {{"-h", "--bogus"}, Outcome::Help, false, false, {}},
        {{"--version"}, Outcome::Version, false, false, {}},
        {{"--bogus"}, Outcome::UsageError, false, false, "unknown option '--bogus'"},
        {{"--empty", "-x"}, Outcome::UsageError, true, false, "unknown option '-x'"},
        {{"book.xlsx"}, Outcome::Run, false, false, {}, "book.xlsx"},
        {{"--no-add-ins", "data.csv", "--empty"}, Outcome::Run, true, true, {}, "data.csv"},
        {{"a.csv", "b.csv"},
         Outcome::UsageError,
         false,
         false,
         "unexpected argument 'b.csv' (one file at a time)",
         "a.csv"},
        {{"caf\xe9.csv"}, Outcome::Run, false, false, {}, "caf\xe9.csv"},
        // Qt's own options, read later by Qt, with their values.
        {{"-platform", "offscreen", "--version"}, Outcome::Version, false, false, {}},
        {{"--style", "fusion", "-reverse", "book.xlsx"}, Outcome::Run, false, false, {}, "book.xlsx"},
        {{"-qmljsdebugger=port:1", "--empty"}, Outcome::Run, true, false, {}},
        {{"-display", ":9", "-x"}, Outcome::UsageError, false, false, "unknown option '-x'"},
        {{"a.csv", "--bogus"},
         Outcome::UsageError,
         false,
         false,
         "unknown option '--bogus'",
         "a.csv"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        std::string what;
        for (const std::string& arg : c.args)
            what += arg + ' ';
        EXPECT_EQ(line.outcome, c.outcome) << what;
        EXPECT_EQ(line.empty, c.empty) << what;
        EXPECT_EQ(line.noAddIns, c.noAddIns) << what;
        EXPECT_EQ(line.error, c.error) << what;
        EXPECT_EQ(line.file, c.file) << what;
    }
}

} // namespace
} // namespace quillet::app
