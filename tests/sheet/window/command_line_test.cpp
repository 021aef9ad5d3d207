#include <gtest/gtest.h>

#include "hosting/arguments.h"
#include "sheet/window/command_line.h"

namespace quillet::sheet {
namespace {

using Outcome = CommandLine::Outcome;

struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    bool empty;
    bool noAddIns;
    QString error;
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
        {{"--empty", "-x"}, Outcome::UsageError, false, false, "unknown option '-x'"},
        {{"book.xlsx"}, Outcome::Run, false, false, {}, "book.xlsx"},
        {{"--no-add-ins", "data.csv", "--empty"}, Outcome::Run, true, true, {}, "data.csv"},
        {{"a.csv", "b.csv"},
         Outcome::UsageError,
         false,
         false,
         "unexpected argument 'b.csv' (one file at a time)"},
        {{"caf\xe9.csv"}, Outcome::Run, false, false, {}, "caf\xe9.csv"},
        // Qt's own options, read later by Qt, with their values.
        {{"-platform", "offscreen", "--version"}, Outcome::Version, false, false, {}},
        {{"--style", "fusion", "-reverse", "book.xlsx"},
         Outcome::Run,
         false,
         false,
         {},
         "book.xlsx"},
        {{"-qmljsdebugger=port:1", "--empty"}, Outcome::Run, true, false, {}},
        {{"-display", ":9", "-x"}, Outcome::UsageError, false, false, "unknown option '-x'"},
        {{"a.csv", "--bogus"}, Outcome::UsageError, false, false, "unknown option '--bogus'"},
        {{"--bogus=1"}, Outcome::UsageError, false, false, "unknown option '--bogus'"},
        {{"--", "--empty"}, Outcome::Run, false, false, {}, "--empty"},
        // One parser for the window's options and batch mode's.
        {{"--convert", "--help"}, Outcome::ConvertHelp, false, false, {}},
        {{"--help", "--convert"}, Outcome::ConvertHelp, false, false, {}},
        {{"--convert", "upper", "in.csv"}, Outcome::Convert, false, false, {}},
        {{"--convert"}, Outcome::UsageError, false, false, "option '--convert' needs a value"},
        {{"--empty", "--convert", "upper", "in.csv"},
         Outcome::UsageError,
         false,
         false,
         "option '--empty' opens a window; it does not go with --convert"},
        {{"--range", "A1", "book.xlsx"},
         Outcome::UsageError,
         false,
         false,
         "option '--range' goes with --convert MODE"},
        {{"--convert", "upper", "a.csv", "b.csv"},
         Outcome::UsageError,
         false,
         false,
         "unexpected argument 'b.csv' (one input file only)"},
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

TEST(CommandLineTest, BatchOptionsKeepTheirOrderAndTheFileNamesTheirBytes) {
    const CommandLine line =
        parseCommandLine({"--convert=lower", "--range", "B2:B4", "-o", "out\xe9\xff.csv",
                          "--keep-partial", "--range=Data!A1", "--text", "2:3", "in\xe9.csv"});
    ASSERT_EQ(line.outcome, Outcome::Convert) << line.error.toStdString();
    ASSERT_NE(line.batch.mode, nullptr);
    EXPECT_STREQ(line.batch.mode->name, "lower");
    EXPECT_EQ(line.batch.ranges, (std::vector<QString>{"B2:B4", "Data!A1"}));
    ASSERT_TRUE(line.batch.text);
    EXPECT_EQ(line.batch.text->start, 2);
    EXPECT_EQ(line.batch.text->length, 3);
    EXPECT_TRUE(line.batch.keepPartial);
    EXPECT_EQ(line.batch.input.native(), "in\xe9.csv");
    EXPECT_EQ(line.batch.output.native(), "out\xe9\xff.csv");
}

TEST(ArgumentsTest, AnyBytesComeBackAsTheyWere) {
    const std::string cases[] = {"plain",
                                 "caf\xc3\xa9",
                                 "\xe2\x82\xac \xf0\x9f\x98\x80",
                                 "caf\xe9",
                                 "\xff\xfe",
                                 "\xc3",
                                 "\xe2\x82",
                                 "\xc0\xaf",
                                 "\xed\xa0\x80",
                                 "\xf4\x90\x80\x80",
                                 "a\xc3\xa9\xe9"
                                 "b",
                                 std::string("nul\0in", 6)};
    for (const std::string& bytes : cases) {
        const QString text = hosting::argumentText(bytes);
        EXPECT_EQ(hosting::argumentBytes(text), bytes) << bytes;
    }
    // Well-formed UTF-8 is read as the text it is.
    EXPECT_EQ(hosting::argumentText("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
}

} // namespace
} // namespace quillet::sheet
