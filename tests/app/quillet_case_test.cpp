#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using quillet::test::ProcessResult;
using quillet::test::runProcess;

ProcessResult runCase(const std::vector<std::string>& args, const std::string& input) {
    return runProcess(QUILLET_CASE_PATH, args, input);
}

struct Conversion {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
};

TEST(QuilletCaseTest, ConvertsEachRecordInItsMode) {
    const Conversion cases[] = {
        {{"upper"},
         "hello world\nstra\xC3\x9F"
         "e\n",
         "HELLO WORLD\nSTRA\xC3\x9F"
         "E\n"},
        {{"lower"}, "HELLO \xC3\x89T\xC3\x89\n", "hello \xC3\xA9t\xC3\xA9\n"},
        {{"proper"}, "mcdonald's dog\nJOHN O'SULLIVAN\n", "McDonald's Dog\nJohn O'Sullivan\n"},
        {{"sentence"}, "HELLO. I'M MR. MCDONALD  \n", "Hello. I'm Mr. McDonald\n"},
        // A last record without its separator still gets one.
        {{"upper"}, "a\nb", "A\nB\n"},
        // Empty records stay; a final separator starts no new record.
        {{"upper"}, "a\n\nb\n", "A\n\nB\n"},
        {{"upper"}, "", ""},
        {{"upper"}, "\n", "\n"},
        // A carriage return is part of its record.
        {{"proper"}, "ab\r\ncd\r\n", "Ab\r\nCd\r\n"},
        {{"-0", "upper"}, std::string("a\nb\0c", 5), std::string("A\nB\0C\0", 6)},
        {{"--null", "sentence"}, std::string("x. y\0", 5), std::string("X. Y\0", 5)},
        // Characters outside the BMP pass through untouched.
        {{"upper"}, "\xF0\x9F\x98\x80 x\n", "\xF0\x9F\x98\x80 X\n"},
    };
    for (const Conversion& c : cases) {
        const ProcessResult result = runCase(c.args, c.input);
        EXPECT_EQ(result.exitCode, 0) << c.args.back() << ": " << result.err;
        EXPECT_EQ(result.out, c.expected) << c.args.back() << " on " << c.input;
        EXPECT_EQ(result.err, "");
    }
}

struct BadUsage {
    std::vector<std::string> args;
    std::string message;
};

TEST(QuilletCaseTest, BadUsageIsRefusedWithTheUsageLine) {
    const BadUsage cases[] = {
        {{}, "quillet-case: missing MODE (upper, lower, proper or sentence)\n"},
        {{"Upper"}, "quillet-case: unknown mode 'Upper' (use upper, lower, proper or sentence)\n"},
        {{"title"}, "quillet-case: unknown mode 'title' (use upper, lower, proper or sentence)\n"},
        {{"-x", "upper"}, "quillet-case: unknown option '-x'\n"},
        {{"--nul", "upper"}, "quillet-case: unknown option '--nul'\n"},
        {{"upper", "-0"}, "quillet-case: unexpected argument '-0' (options come before MODE)\n"},
        {{"upper", "lower"},
         "quillet-case: unexpected argument 'lower' (options come before MODE)\n"},
    };
    for (const BadUsage& c : cases) {
        const ProcessResult result = runCase(c.args, "text\n");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message + "usage: quillet-case [-0|--null] MODE\n");
    }
}

TEST(QuilletCaseTest, HelpGoesToStandardOutput) {
    const ProcessResult result = runCase({"--help"}, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("usage: quillet-case [-0|--null] MODE\n", 0), 0u);
    EXPECT_NE(result.out.find("sentence"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

TEST(QuilletCaseTest, VersionIsTheProjectsOwn) {
    const ProcessResult result = runCase({"--version"}, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "quillet-case " QUILLET_PROJECT_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

struct BadInput {
    std::string input;
    std::vector<std::string> args;
    int record;
    int offset;
    std::string written; // the records before the bad one, converted
};

TEST(QuilletCaseTest, InvalidUtf8NamesRecordAndOffsetAfterTheRecordsBeforeIt) {
    const BadInput cases[] = {
        {"ok\nfine\nbad\xFF\n", {"upper"}, 3, 11, "OK\nFINE\n"},
        {"\x80", {"upper"}, 1, 0, ""},
        {"ab\xC3", {"lower"}, 1, 2, ""},              // truncated at the end
        {"a\n\xC0\xAF", {"lower"}, 2, 2, "a\n"},      // overlong slash
        {"x\xED\xA0\x80y", {"proper"}, 1, 1, ""},     // encoded surrogate
        {"\xF4\x90\x80\x80", {"sentence"}, 1, 0, ""}, // past U+10FFFF
        {"\xE2\x82", {"upper"}, 1, 0, ""},            // truncated
        {std::string("a\0b\0\xFE", 5), {"-0", "upper"}, 3, 4, std::string("A\0B\0", 4)},
        {std::string("a\0b\n\xFE", 5), {"upper"}, 2, 4, std::string("A\0B\n", 4)},
        // Nothing after the bad record is converted.
        {"one\n\xFF\nthree\n", {"upper"}, 2, 4, "ONE\n"},
    };
    for (const BadInput& c : cases) {
        const ProcessResult result = runCase(c.args, c.input);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, c.written);
        EXPECT_EQ(result.err, "quillet-case: input is not valid UTF-8 (record " +
                                  std::to_string(c.record) + ", byte offset " +
                                  std::to_string(c.offset) + ")\n");
    }
}

// The byte offset counts the whole input, across the reads it came in.
TEST(QuilletCaseTest, TheOffsetOfBadInputFarIntoALongStreamIsExact) {
    std::string input;
    for (int i = 0; i < 50000; ++i)
        input += "record number " + std::to_string(i) + "\n";
    const std::size_t offset = input.size() + 3;
    const std::string good = input;
    input += "abc\xC3(\n";
    const ProcessResult result = runCase({"upper"}, input);
    EXPECT_EQ(result.exitCode, 2);
    std::string expected = good;
    for (char& c : expected)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "quillet-case: input is not valid UTF-8 (record 50001, byte offset " +
                              std::to_string(offset) + ")\n");
}

// A record is written once it is in, while the input is still open, as a
// filter in a pipeline must.
TEST(QuilletCaseTest, EachRecordIsWrittenBeforeTheNextOneComes) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execl(QUILLET_CASE_PATH, QUILLET_CASE_PATH, "upper", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string seen;
    for (const std::string record : {"first\n", "second\n"}) {
        ASSERT_EQ(write(in[1], record.data(), record.size()), ssize_t(record.size()));
        const std::size_t want = seen.size() + record.size();
        while (seen.size() < want) {
            // Only a guard against hanging for ever when the output never comes.
            pollfd ready{out[0], POLLIN, 0};
            ASSERT_EQ(poll(&ready, 1, 60000), 1) << "no output while the input is open";
            char buffer[64];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            seen.append(buffer, std::size_t(got));
        }
    }
    EXPECT_EQ(seen, "FIRST\nSECOND\n");
    close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What the program holds is bounded by its longest record, not by its input.
TEST(QuilletCaseTest, MemoryFollowsTheLongestRecordNotTheInput) {
    if (quillet::test::kSanitized)
        GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    constexpr std::size_t kMiB = 1 << 20;
    const quillet::test::TempDir scratch;
    const std::filesystem::path input = scratch.path() / "in.txt";
    const std::filesystem::path output = scratch.path() / "out.txt";
    // Made a piece at a time, so that this process stays small too.
    const auto make = [&](std::size_t longRecord) {
        std::ofstream file(input, std::ios::binary);
        if (longRecord)
            file << std::string(longRecord, 'a') << '\n';
        const std::string line = "the quick brown fox. jumps over mr mcdonald's lazy dog\n";
        for (std::size_t n = 0; n < 96 * kMiB; n += line.size())
            file << line;
    };
    const auto run = [&] {
        return quillet::test::runProcessOnFiles(QUILLET_CASE_PATH, {"sentence"}, input, output);
    };
    quillet::test::writeFile(input, "x\n");
    const long baseline = run().peakKib;

    make(0);
    const ProcessResult many = run();
    ASSERT_EQ(many.exitCode, 0) << many.err;
    EXPECT_EQ(std::filesystem::file_size(output), std::filesystem::file_size(input));
    EXPECT_LT(many.peakKib - baseline, long(4 * kMiB / 1024))
        << "96 MiB of short records took " << many.peakKib - baseline << " KiB";

    make(32 * kMiB);
    const ProcessResult one = run();
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(std::filesystem::file_size(output), std::filesystem::file_size(input));
    EXPECT_LT(one.peakKib - baseline, long(10 * 32 * kMiB / 1024))
        << "a 32 MiB record among 96 MiB took " << one.peakKib - baseline << " KiB";
}

TEST(QuilletCaseTest, AClosedOutputPipeEndsQuietly) {
    std::string input;
    for (int i = 0; i < 200000; ++i) {
        input += "some text. to convert\n";
    }
    const ProcessResult result =
        runProcess(QUILLET_CASE_PATH, {"sentence"}, input, /*stdoutLimit=*/100);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, 22), "Some text. To convert\n");
}

// The output goes where the shell line sends it, under the limits it sets.
ProcessResult runCaseInShell(const std::string& redirection, const std::string& input) {
    return runProcess("/bin/sh", {"-c", redirection, QUILLET_CASE_PATH}, input);
}

TEST(QuilletCaseTest, AnOutputThatCannotBeWrittenIsReportedWithItsOwnStatus) {
    const std::string input(200000, 'a');
    struct Case {
        std::string shellLine;
        std::string reason;
    };
    const Case cases[] = {
        {"exec \"$0\" upper >/dev/full", "No space left on device"},
        {"f=$(mktemp) && ulimit -f 8 && \"$0\" upper >\"$f\"; s=$?; rm -f \"$f\"; exit $s",
         "File too large"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = runCaseInShell(c.shellLine, input);
        EXPECT_EQ(result.signal, 0) << c.shellLine;
        EXPECT_EQ(result.exitCode, 3) << c.shellLine;
        EXPECT_EQ(result.err, "quillet-case: cannot write the output: " + c.reason + "\n");
    }
}

TEST(QuilletCaseTest, HelpListsEveryExitStatus) {
    const std::string help = runCase({"--help"}, "").out;
    for (const char* status : {"  0  done", "  1  an internal error", "  2  bad usage",
                               "  3  the output could not be written"})
        EXPECT_NE(help.find(status), std::string::npos) << status;
}

TEST(QuilletCaseTest, OneHugeRecordIsConvertedWhole) {
    std::string input(3'000'000, 'a');
    input += ". b";
    const ProcessResult result = runCase({"sentence"}, input);
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.out.size(), input.size() + 1);
    EXPECT_EQ(result.out.front(), 'A');
    EXPECT_EQ(result.out.substr(result.out.size() - 4), ". B\n");
}

} // namespace
