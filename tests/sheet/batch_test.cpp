// quillet-sheet --convert, run as a person's script runs it: the real
// executable, the real add-in module registered in a private configuration
// directory, files made by another program.

#include <gtest/gtest.h>

#include <QLockFile>
#include <QString>

#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/io/read_limits.h"
#include "tests/support/config_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using quillet::test::contains;
using quillet::test::kPython;
using quillet::test::ProcessResult;
using quillet::test::readFile;
using quillet::test::runProcess;
using quillet::test::runWithoutLeakChecks;
using quillet::test::writeFile;

// sheet name -> cell -> value as openpyxl reads it (formulas as their text).
using Cells = std::map<std::string, std::map<std::string, std::string>>;

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = config.path() / "files";
        fs::create_directories(dir);
        if (registerModule()) {
            const ProcessResult reg = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
            ASSERT_EQ(reg.exitCode, 0) << reg.err;
        }
    }
    virtual bool registerModule() const { return true; }

    ProcessResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), "--convert");
        return runWithoutLeakChecks(QUILLET_SHEET_PATH, args);
    }

    fs::path path(const std::string& name) const { return dir / name; }

    // Runs a Python script with openpyxl imported and `out` the first
    // argument; fails the test when the script does.
    void python(const std::string& script, const fs::path& out) {
        const ProcessResult r =
            runProcess(kPython, {"-", out.string()}, "import sys, openpyxl\n" + script);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    Cells readXlsx(const fs::path& file) {
        const ProcessResult r = runProcess(kPython, {"-", file.string()}, R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                print(ws.title, c.coordinate, repr(c.value), sep='\t')
)");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Cells cells;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto a = line.find('\t');
            const auto b = line.find('\t', a + 1);
            cells[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
        }
        return cells;
    }

    // A workbook of two sheets, one with a space in its name.
    fs::path twoSheets() {
        const fs::path file = path("two.xlsx");
        python(R"(
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws['A1'] = 'alpha one'
ws['A2'] = 'beta two'
ws['A3'] = 'gamma three'
ws['B1'] = 'delta four'
other = wb.create_sheet('My Sheet')
other['B2'] = 'epsilon five'
other['C3'] = 'zeta six'
other['D4'] = 'eta seven'
wb.active = 1
wb.save(sys.argv[1])
)",
               file);
        return file;
    }

    quillet::test::ConfigDir config;
    fs::path dir; // the files of the test
};

// The values of the whole workbook, with the expected changes applied.
Cells changed(Cells cells, const std::map<std::pair<std::string, std::string>, std::string>& to) {
    for (const auto& [where, value] : to)
        cells[where.first][where.second] = value;
    return cells;
}

constexpr char kPeople[] = "name,note\r\n"
                           "mary mcdonald,the dog. it barks\r\n"
                           "SEAN O'BRIEN,\"big, RED\"\r\n";

struct ModeCase {
    const char* mode;
    const char* expected;
};

TEST_F(BatchTest, EachModeConvertsEveryCellOfTheUsedRange) {
    const ModeCase cases[] = {
        {"upper", "NAME,NOTE\r\nMARY MCDONALD,THE DOG. IT BARKS\r\nSEAN O'BRIEN,\"BIG, RED\"\r\n"},
        {"lower", "name,note\r\nmary mcdonald,the dog. it barks\r\nsean o'brien,\"big, red\"\r\n"},
        {"proper", "Name,Note\r\nMary McDonald,The Dog. It Barks\r\nSean O'Brien,\"Big, Red\"\r\n"},
        {"sentence",
         "Name,Note\r\nMary McDonald,The dog. It barks\r\nSean o'brien,\"Big, red\"\r\n"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path input = path("people.csv");
        const fs::path output = path(std::string(c.mode) + ".csv");
        writeFile(input, kPeople);
        const ProcessResult r = convert({c.mode, "-o", output.string(), input.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // No terminal, so no progress: a good run says nothing.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(output), c.expected);
        EXPECT_EQ(readFile(input), kPeople) << "-o leaves the input alone";
    }
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// An .ods file as LibreOffice makes it, converted by each mode and read back
// by LibreOffice, every office run with a profile of the test's own.
TEST_F(BatchTest, EachModeConvertsAnOdsFileMadeByLibreOffice) {
    const fs::path office = "/usr/bin/soffice";
    if (!fs::exists(office))
        GTEST_SKIP() << "LibreOffice is not installed (scripts/deps installs libreoffice-calc)";
    const std::vector<std::string> profile{
        "-env:UserInstallation=file://" + (dir / "office").string(), "--headless", "--norestore"};
    auto runOffice = [&](std::vector<std::string> args) {
        args.insert(args.begin(), profile.begin(), profile.end());
        const ProcessResult r = runProcess(office.string(), args, "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    writeFile(path("people.csv"), kPeople);
    runOffice({"--convert-to", "ods", "--outdir", dir.string(), path("people.csv").string()});
    const fs::path input = path("people.ods");
    const std::string before = readFile(input);
    std::vector<std::string> outputs;
    for (const std::string mode : {"upper", "lower", "proper", "sentence"}) {
        const fs::path output = path(mode + ".ods");
        const ProcessResult r = convert({mode, "-o", output.string(), input.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        outputs.push_back(output.string());
    }
    EXPECT_EQ(readFile(input), before) << "-o leaves the input alone";
    std::vector<std::string> args{"--convert-to",
                                  "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
                                  "false,false,false,-1",
                                  "--outdir", (dir / "back").string()};
    args.insert(args.end(), outputs.begin(), outputs.end());
    runOffice(args);
    const std::map<std::string, std::string> expected = {
        {"upper", "NAME,NOTE\nMARY MCDONALD,THE DOG. IT BARKS\nSEAN O'BRIEN,\"BIG, RED\"\n"},
        {"lower", "name,note\nmary mcdonald,the dog. it barks\nsean o'brien,\"big, red\"\n"},
        {"proper", "Name,Note\nMary McDonald,The Dog. It Barks\nSean O'Brien,\"Big, Red\"\n"},
        {"sentence", "Name,Note\nMary McDonald,The dog. It barks\nSean o'brien,\"Big, red\"\n"},
    };
    for (const auto& [mode, text] : expected)
        EXPECT_EQ(withoutCarriageReturns(readFile(dir / "back" / (mode + "-people.csv"))), text)
            << mode;
}

TEST_F(BatchTest, WithoutOutputTheInputIsReplaced) {
    const fs::path input = path("people.csv");
    writeFile(input, kPeople);
    const ProcessResult r = convert({"lower", input.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(input),
              "name,note\r\nmary mcdonald,the dog. it barks\r\nsean o'brien,\"big, red\"\r\n");
    // Saved by renaming a temporary file: nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"people.csv"}));
}

// File names are bytes: one that is not UTF-8 is read and written as given,
// in both spellings of the output option.
TEST_F(BatchTest, FileNamesThatAreNotUtf8AreUsedAsGiven) {
    const fs::path input = path("in\xe9.csv");
    writeFile(input, "hello\n");
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "--output=NAME" : "-o NAME");
        const fs::path output = path(joined ? "out\xe9\xff.csv" : "out\xe9.csv");
        const ProcessResult r =
            joined ? convert({"upper", "--output=" + output.string(), input.string()})
                   : convert({"upper", "-o", output.string(), input.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(output), "HELLO\n");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in\xe9.csv", "out\xe9.csv", "out\xe9\xff.csv"}));
    EXPECT_EQ(readFile(input), "hello\n");
}

struct RangeCase {
    std::vector<std::string> ranges;
    std::map<std::pair<std::string, std::string>, std::string> changes;
};

TEST_F(BatchTest, RangesNameAreasAndSheets) {
    const fs::path input = twoSheets();
    const Cells before = readXlsx(input);
    ASSERT_EQ(before.at("Data").at("A1"), "'alpha one'");
    const RangeCase cases[] = {
        // The active sheet is 'My Sheet'.
        {{"B2,D4"}, {{{"My Sheet", "B2"}, "'EPSILON FIVE'"}, {{"My Sheet", "D4"}, "'ETA SEVEN'"}}},
        {{"'My Sheet'!C3:D4"},
         {{{"My Sheet", "C3"}, "'ZETA SIX'"}, {{"My Sheet", "D4"}, "'ETA SEVEN'"}}},
        {{"Data!A2:A3,B1"},
         {{{"Data", "A2"}, "'BETA TWO'"},
          {{"Data", "A3"}, "'GAMMA THREE'"},
          {{"Data", "B1"}, "'DELTA FOUR'"}}},
        {{"'My Sheet'!B2,'My Sheet'!C3"},
         {{{"My Sheet", "B2"}, "'EPSILON FIVE'"}, {{"My Sheet", "C3"}, "'ZETA SIX'"}}},
        // Spaces around the commas, as a list is typed.
        {{" B2 , D4 "},
         {{{"My Sheet", "B2"}, "'EPSILON FIVE'"}, {{"My Sheet", "D4"}, "'ETA SEVEN'"}}},
        {{"'My Sheet'!B2 , 'My Sheet'!C3"},
         {{{"My Sheet", "B2"}, "'EPSILON FIVE'"}, {{"My Sheet", "C3"}, "'ZETA SIX'"}}},
        {{"data!$A$2"}, {{{"Data", "A2"}, "'BETA TWO'"}}},
        // Two selections, two presses of OK, each on its own sheet.
        {{"Data!A1", "'My Sheet'!D4"},
         {{{"Data", "A1"}, "'ALPHA ONE'"}, {{"My Sheet", "D4"}, "'ETA SEVEN'"}}},
    };
    for (const RangeCase& c : cases) {
        std::vector<std::string> args{"upper"};
        std::string trace;
        for (const std::string& range : c.ranges) {
            args.insert(args.end(), {"--range", range});
            trace += range + " ";
        }
        SCOPED_TRACE(trace);
        const fs::path output = path("out.xlsx");
        args.insert(args.end(), {"-o", output.string(), input.string()});
        const ProcessResult r = convert(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readXlsx(output), changed(before, c.changes));
        fs::remove(output);
    }
}

struct TextCase {
    const char* cell; // as the CSV holds it
    std::vector<std::string> args;
    const char* expected; // the CSV written
};

TEST_F(BatchTest, TextConvertsAStretchOfTheActiveCell) {
    const TextCase cases[] = {
        {"hello world", {"upper", "--text", "6:5"}, "hello WORLD"},
        {"hello world", {"upper", "--text", "0:1"}, "Hello world"},
        {"HELLO WORLD", {"lower", "--text", "2:3"}, "HEllo WORLD"},
        // Text that would be typed as something else shows with its
        // apostrophe, and the count includes it.
        {"true", {"upper", "--text", "1:2"}, "TRue"},
        {"true", {"upper", "--text", "0:2"}, "True"},
        {"true", {"upper", "--text", "1:4"}, "TRUE"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.cell) + " " + c.args.back());
        const fs::path input = path("cell.csv");
        writeFile(input, std::string(c.cell) + ",second cell\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--range", "A1:B1", input.string()});
        const ProcessResult r = convert(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Only the active cell changes, whatever else is selected.
        EXPECT_EQ(readFile(input), std::string(c.expected) + ",second cell\n");
    }
}

TEST_F(BatchTest, TextAppliesToTheLastRangeOnlyAfterTheOthersRan) {
    const fs::path input = path("two.csv");
    writeFile(input, "first cell\nsecond cell\n");
    const ProcessResult r =
        convert({"upper", "--range", "A1", "--range", "A2", "--text", "7:4", input.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(input), "FIRST CELL\nsecond CELL\n");
}

TEST_F(BatchTest, TextInsideAFormula) {
    const fs::path input = path("formula.xlsx");
    python(R"(
wb = openpyxl.Workbook()
wb.active['A1'] = '=LEN("abc")&"def"'
wb.save(sys.argv[1])
)",
           input);
    const ProcessResult r = convert({"upper", "--range", "A1", "--text", "6:3", input.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readXlsx(input)["Sheet"]["A1"], "'=LEN(\"ABC\")&\"def\"'");
}

struct UsageCase {
    std::vector<std::string> args; // "IN" stands for an existing CSV
    const char* message;
};

TEST_F(BatchTest, UsageErrorsExitWithTwoAndTouchNothing) {
    const fs::path input = path("in.csv");
    writeFile(input, "hello,world\n");
    const UsageCase cases[] = {
        {{"upper"}, "no input file given"},
        {{"shout", "IN"}, "unknown mode 'shout'"},
        {{"upper", "--bogus", "IN"}, "unknown option '--bogus'"},
        {{"upper", "IN", "IN"}, "one input file only"},
        {{"upper", "IN", "--range"}, "option '--range' needs a value"},
        {{"upper", "--range", "Nowhere!A1", "IN"}, "there is no sheet named 'Nowhere'"},
        {{"upper", "--range", "X!A1:B1,Other!C1", "IN"}, "spans more than one sheet"},
        {{"upper", "--range", "'in!A1", "IN"}, "unterminated quote"},
        {{"upper", "--range", "Z!", "IN"}, "malformed range"},
        {{"upper", "--range", "B2:", "IN"}, "malformed range 'B2:'"},
        {{"upper", "--range", "A1,,B2", "IN"}, "malformed range 'A1,,B2'"},
        {{"upper", "--range", "My Sheet!B2", "IN"}, "is quoted: 'My Sheet'!B2"},
        {{"upper", "--range", "'in'B2", "IN"}, "must be followed by '!'"},
        // A1 would be the active sheet's A1 everywhere else.
        {{"upper", "--range", "A1,in!B1", "IN"}, "spans more than one sheet"},
        {{"upper", "--range", "[in.csv]in!A1", "IN"}, "names a workbook"},
        {{"upper", "--text", "1:0", "IN"}, "LENGTH must be at least 1"},
        {{"upper", "--text", "1", "IN"}, "--text needs START:LENGTH"},
        {{"upper", "--text", "-1:2", "IN"}, "--text needs START:LENGTH"},
        {{"upper", "--text", "a:2", "IN"}, "--text needs START:LENGTH"},
        {{"upper", "--text", "1:2:3", "IN"}, "--text needs START:LENGTH"},
        // "hello" is five units long.
        {{"upper", "--text", "3:3", "IN"}, "lies outside the active cell's text"},
        {{"upper", "--text", "5:1", "IN"}, "lies outside the active cell's text"},
        {{"upper", "-o", "out.txt", "IN"}, "cannot save 'out.txt'"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args;
        std::string trace;
        for (const std::string& a : c.args) {
            args.push_back(a == "IN" ? input.string() : a);
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        const ProcessResult r = convert(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(readFile(input), "hello,world\n");
    }
}

// Runs the program with all three standard streams on a terminal of its
// own; returns what it wrote there and its exit status.
std::pair<std::string, int> runOnTerminal(const std::vector<std::string>& args) {
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {"forkpty failed", -1};
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(QUILLET_SHEET_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the child has gone
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(BatchTest, OnATerminalProgressIsShown) {
    const fs::path input = path("people.csv");
    writeFile(input, kPeople);
    const auto [shown, status] =
        runOnTerminal({"--convert", "upper", "--range", "A2:B2", "--range", "A3", input.string()});
    EXPECT_EQ(status, 0) << shown;
    const auto first = shown.find("quillet-sheet: A2:B2: upper");
    const auto second = shown.find("quillet-sheet: A3: upper");
    const auto saved = shown.find("quillet-sheet: saved " + input.string());
    EXPECT_NE(first, std::string::npos) << shown;
    EXPECT_NE(second, std::string::npos) << shown;
    EXPECT_NE(saved, std::string::npos) << shown;
    EXPECT_LT(first, second);
    EXPECT_LT(second, saved);
    EXPECT_EQ(readFile(input), "name,note\r\nMARY MCDONALD,THE DOG. IT BARKS\r\n"
                               "SEAN O'BRIEN,\"big, RED\"\r\n");
}

TEST_F(BatchTest, HelpDescribesTheBatchModeAndConvertsNothing) {
    const fs::path input = path("in.csv");
    writeFile(input, "hello\n");
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const ProcessResult r = convert({"upper", help, input.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Usage: quillet-sheet --convert MODE", 0), 0u) << r.out;
        for (const char* option : {"--range", "--text", "--keep-partial", "-o"})
            EXPECT_TRUE(contains(r.out, option)) << option;
        EXPECT_EQ(readFile(input), "hello\n");
    }
}

TEST_F(BatchTest, AnUnreadableInputExitsWithTwo) {
    writeFile(path("garbage.xlsx"), "this is not a zip package");
    writeFile(path("garbage.ods"), "this is not a zip package either");
    const char* const cases[] = {"missing.csv", "garbage.xlsx", "garbage.ods"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const ProcessResult r =
            convert({"upper", "-o", path("out.csv").string(), path(name).string()});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(contains(r.err, name)) << r.err;
        EXPECT_FALSE(fs::exists(path("out.csv")));
    }
}

// The host's own message ends its sentence once, not once more after it.
TEST_F(BatchTest, AHostMessageEndsWithOneFullStop) {
    const fs::path input = path("merges.xlsx");
    python(R"(
wb = openpyxl.Workbook()
ws = wb.active
ws['A1'] = 'text'
ws.merge_cells('A1:B2')
ws.merge_cells('B2:C3')
wb.save(sys.argv[1])
)",
           input);
    const ProcessResult r = convert({"upper", "-o", path("out.xlsx").string(), input.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "Cannot change part of a merged cell.\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "..")) << r.err;
}

// An INPUT nobody writes to is refused at once, not waited on.
TEST_F(BatchTest, ANamedPipeAsInputIsRefusedWithoutWaiting) {
    const fs::path input = path("pipe.csv");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    const ProcessResult r = convert({"upper", "-o", path("out.csv").string(), input.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, "quillet-sheet: Cannot open \"" + input.string() +
                         "\": it is not a regular file but a named pipe, which is never read, "
                         "since it might never end.\n");
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

TEST_F(BatchTest, ARegistryTooDeepToReadIsNamedAndTouchesNothing) {
    const fs::path registry = config.registryFile();
    std::string deep = readFile(registry) + "\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 60000; ++i)
        deep += "\\k";
    writeFile(registry, deep + "]\n");
    const fs::path input = path("in.csv");
    writeFile(input, "hello\n");
    const ProcessResult r = convert({"upper", input.string()});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "key is 60000 levels deep; at most 512 are allowed")) << r.err;
    EXPECT_EQ(readFile(input), "hello\n");
    EXPECT_EQ(readFile(registry), deep + "]\n");
}

// The add-in goes on past a settings write that fails, as it should; the
// batch run still says why it failed.
TEST_F(BatchTest, ARegistryLockHeldTooLongIsSaidWithItsHolder) {
    const fs::path input = path("in.csv");
    writeFile(input, "hello\n");
    QLockFile lock(QString::fromStdString(config.registryFile().string() + ".lock"));
    ASSERT_TRUE(lock.tryLock(0));
    const ProcessResult r = convert({"upper", input.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(input), "HELLO\n");
    EXPECT_TRUE(contains(r.err, "quillet-sheet: " + config.registryFile().string() +
                                    ": the registry is locked by "))
        << r.err;
    EXPECT_TRUE(contains(r.err, " (process " + std::to_string(::getpid()) + " on ")) << r.err;
}

class UnregisteredBatchTest : public BatchTest {
protected:
    bool registerModule() const override { return false; }
};

TEST_F(UnregisteredBatchTest, WithoutTheAddInItSaysHowToRegisterIt) {
    const fs::path input = path("in.csv");
    writeFile(input, "hello\n");
    const ProcessResult r = convert({"upper", input.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "not registered")) << r.err;
    EXPECT_TRUE(contains(r.err, "quillet-regsvr")) << r.err;
    EXPECT_EQ(readFile(input), "hello\n");
}

// Opening a CSV file holds no more than the read budget's multiple of what
// the file costs: its bytes and its cells. The file is opened whole before
// the missing add-in ends the run.
TEST_F(UnregisteredBatchTest, ACsvFileIsReadWithinTheReadBudget) {
    if (quillet::test::kSanitized)
        GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    using quillet::sheet::io::ReadLimits;
    constexpr std::uint64_t kMiB = 1 << 20;
    const auto peakKib = [&](const fs::path& input) {
        const ProcessResult r = quillet::test::runProcessOnFiles(
            QUILLET_SHEET_PATH,
            {"--convert", "upper", "-o", path("out.csv").string(), input.string()}, "/dev/null",
            "/dev/null");
        EXPECT_EQ(r.exitCode, 2) << r.err;
        return std::uint64_t(r.peakKib) * 1024;
    };
    writeFile(path("tiny.csv"), "ab\n");
    const std::uint64_t baseline = peakKib(path("tiny.csv"));

    // Short cells, where each costs the model far more than its bytes.
    std::string line;
    for (int f = 0; f < 1000; ++f)
        line += f ? ",ab" : "ab";
    line += "\n";
    const fs::path cells = path("cells.csv");
    {
        std::ofstream file(cells, std::ios::binary);
        for (std::uint64_t n = 0; n < 16 * kMiB; n += line.size())
            file << line;
    }
    const std::uint64_t size = fs::file_size(cells);
    const std::uint64_t cost = size + size / 3 * ReadLimits::kPlainCellBytes;
    EXPECT_LE(peakKib(cells) - baseline, cost * ReadLimits::kModelBytesPerInputByte);

    // One line of as many fields as the bytes allow is refused while it is
    // split, holding little more than the file.
    const fs::path wide = path("wide.csv");
    {
        std::ofstream file(wide, std::ios::binary);
        const std::string fields(3 * 1024 * 1024, ',');
        for (int n = 0; n < 16; ++n)
            file << fields;
    }
    EXPECT_LE(peakKib(wide) - baseline, 2 * fs::file_size(wide));
}

TEST_F(UnregisteredBatchTest, AnUnloadableModuleExitsWithTwo) {
    const fs::path input = path("in.csv");
    writeFile(input, "hello\n");
    // Registered, then the module's file goes away.
    const fs::path copy = path("libquillet.so");
    fs::copy_file(QUILLET_MODULE_PATH, copy);
    const ProcessResult reg = runProcess(QUILLET_REGSVR_PATH, {copy.string()}, "");
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    fs::remove(copy);
    const ProcessResult r = convert({"upper", input.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "could not be loaded")) << r.err;
    EXPECT_EQ(readFile(input), "hello\n");
}

struct RefusalCase {
    const char* script; // makes the workbook sys.argv[1]
    const char* message;
    std::vector<std::string> ranges = {}; // --range each, before the input
};

TEST_F(BatchTest, ARefusalPrintsTheAddInsMessageAndSavesNothing) {
    const RefusalCase cases[] = {
        {R"(
wb = openpyxl.Workbook()
wb.active['A1'] = 'locked text'
wb.active.protection.sheet = True
wb.save(sys.argv[1])
)",
         "quillet-sheet: Please remove Sheet protection\n"},
        // A chart sheet is active, so there is no range to select.
        {R"(
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
wb.active['A1'] = 'some text'
wb.active['A2'] = 3
chart = BarChart()
chart.add_data(Reference(wb.active, min_col=1, min_row=2, max_row=2))
wb.create_chartsheet('Chart1').add_chart(chart)
wb.active = 1
wb.save(sys.argv[1])
)",
         "quillet-sheet: Please First Select Worksheet\n"},
        // Refused before the last range: the ranges already converted are
        // not saved either.
        {R"(
wb = openpyxl.Workbook()
wb.active.title = 'Open'
wb.active['A1'] = 'open text'
locked = wb.create_sheet('Locked')
locked['A1'] = 'locked text'
locked.protection.sheet = True
wb.save(sys.argv[1])
)",
         "quillet-sheet: Please remove Sheet protection\n",
         {"Open!A1", "Locked!A1", "Open!A1"}},
    };
    for (const RefusalCase& c : cases) {
        const fs::path input = path("refused.xlsx");
        python(c.script, input);
        const std::string original = readFile(input);
        for (const bool toOutput : {true, false}) {
            SCOPED_TRACE(std::string(c.message) + (toOutput ? " -o" : " in place"));
            std::vector<std::string> args{"upper"};
            for (const std::string& range : c.ranges)
                args.insert(args.end(), {"--range", range});
            if (toOutput)
                args.insert(args.end(), {"-o", path("out.xlsx").string()});
            args.push_back(input.string());
            const ProcessResult r = convert(args);
            EXPECT_EQ(r.exitCode, 3) << r.err;
            EXPECT_TRUE(contains(r.err, c.message)) << r.err;
            EXPECT_FALSE(fs::exists(path("out.xlsx")));
            EXPECT_EQ(readFile(input), original);
        }
    }
}

// A CSV holds one sheet: a batch run says which one it wrote, as the window
// asks first, and says nothing of the kind for a one-sheet workbook.
TEST_F(BatchTest, ACsvOutputOfAManySheetWorkbookSaysThatOnlyTheActiveSheetIsWritten) {
    const fs::path input = path("two.xlsx");
    python(R"(
wb = openpyxl.Workbook()
wb.active.title = 'First'
wb.active['A1'] = 'first sheet'
second = wb.create_sheet('Second')
second['A1'] = 'second sheet'
wb.active = 1
wb.save(sys.argv[1])
)",
           input);
    ProcessResult r = convert({"upper", "-o", path("two.csv").string(), input.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "only the active sheet, \"Second\", is written")) << r.err;
    EXPECT_EQ(withoutCarriageReturns(readFile(path("two.csv"))), "SECOND SHEET\n");

    writeFile(path("one.csv"), "one sheet\n");
    r = convert({"upper", "-o", path("out.csv").string(), path("one.csv").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "only the active sheet")) << r.err;
}

TEST_F(BatchTest, ARunThatFailsSavesWhatItConvertedOnlyWhenAskedTo) {
    // The host keeps a formula it cannot parse as the file has it, and
    // refuses to take it back: the add-in's run fails on that cell.
    const fs::path input = path("broken.xlsx");
    python(R"(
ws = openpyxl.Workbook().active
ws['A1'] = 'first'
ws['A2'] = 'second'
ws['A3'] = '=SUM(1,'
ws['A4'] = 'fourth'
ws.parent.save(sys.argv[1])
)",
           input);
    const Cells before = readXlsx(input);
    const std::string original = readFile(input);
    const std::vector<std::string> ranges{"--range", "A1:A2", "--range", "A3", "--range", "A4"};

    std::vector<std::string> args{"upper"};
    args.insert(args.end(), ranges.begin(), ranges.end());
    args.insert(args.end(), {"-o", path("out.xlsx").string(), input.string()});
    ProcessResult r = convert(args);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_TRUE(contains(r.err, "--keep-partial")) << r.err;
    EXPECT_FALSE(fs::exists(path("out.xlsx")));

    args.insert(args.begin() + 1, "--keep-partial");
    r = convert(args);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    // The presses ran in order and the third never came.
    EXPECT_EQ(readXlsx(path("out.xlsx")),
              changed(before, {{{"Sheet", "A1"}, "'FIRST'"}, {{"Sheet", "A2"}, "'SECOND'"}}));
    EXPECT_EQ(readFile(input), original);
}

TEST_F(BatchTest, ASaveThatFailsExitsWithFiveAndLeavesTheInput) {
    const fs::path input = path("people.csv");
    writeFile(input, kPeople);
    const ProcessResult r =
        convert({"upper", "-o", path("no-such-dir/out.csv").string(), input.string()});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(contains(r.err, "no-such-dir/out.csv")) << r.err;
    EXPECT_EQ(readFile(input), kPeople);
}

// Where the result goes when the output is a link to nothing yet, or a
// read-only file, or too big for the file-size limit.
TEST_F(BatchTest, AnOutputLinkToNothingYetCreatesItsTarget) {
    const fs::path input = path("people.csv");
    writeFile(input, "hello\n");
    fs::create_symlink("made.csv", path("link.csv"));
    const ProcessResult r = convert({"upper", "-o", path("link.csv").string(), input.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("link.csv")));
    EXPECT_EQ(readFile(path("made.csv")), "HELLO\n");
}

TEST_F(BatchTest, AReadOnlyInputIsNotReplaced) {
    const fs::path input = path("people.csv");
    writeFile(input, kPeople);
    fs::permissions(input, fs::perms::owner_read | fs::perms::group_read);
    const ProcessResult r = convert({"upper", input.string()});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(contains(r.err, "Cannot save \"" + input.string() + "\": the file is read-only"))
        << r.err;
    EXPECT_EQ(readFile(input), kPeople);
}

TEST_F(BatchTest, ASaveBeyondTheFileSizeLimitFailsAndLeavesNoTemporaryFile) {
    const fs::path input = path("big.csv");
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "some text to convert\n";
    writeFile(input, big);
    const fs::path output = path("out.csv");
    const ProcessResult r = runWithoutLeakChecks(
        "/bin/sh", {"-c", "ulimit -f 100 && exec \"$0\" --convert upper -o \"$1\" \"$2\"",
                    QUILLET_SHEET_PATH, output.string(), input.string()});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(contains(r.err, "File too large")) << r.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.csv"}));
}

TEST_F(BatchTest, TheCommandBarLayoutAndLoadBehaviourStayAsTheyWere) {
    const fs::path layout = config.layoutFile();
    const fs::path registry = config.registryFile();
    const std::string saved = "[Control]\nBar=Format\nType=1\nCaption=&Quillet\nTag=Quillet\n"
                              "OnAction=!Quillsheet.Connect\n";
    const fs::path input = path("people.csv");
    for (const bool withLayout : {false, true}) {
        SCOPED_TRACE(withLayout ? "with a layout" : "without one");
        if (withLayout)
            writeFile(layout, saved);
        writeFile(input, kPeople);
        const ProcessResult r = convert({"upper", input.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (withLayout)
            EXPECT_EQ(readFile(layout), saved);
        else
            EXPECT_FALSE(fs::exists(layout));
        EXPECT_TRUE(contains(readFile(registry), "\"LoadBehavior\"=dword:00000003"))
            << readFile(registry);
    }
}

} // namespace
