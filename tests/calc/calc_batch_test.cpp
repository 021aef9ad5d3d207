// quillet-calc --convert, run as a person's script runs it: the real
// executable, the real add-in module registered in a private configuration
// directory, files made and read back by LibreOffice itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
using quillet::test::runProcess;
using quillet::test::writeFile;

// Sheet1: a name, a number, a formula; a hidden row; text that looks like a
// number beside a merged block. Locked: a protected sheet.
constexpr char kFods[] = R"fods(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
<table:table table:name="Sheet1">
<table:table-row>
 <table:table-cell office:value-type="string"><text:p>mcdonald's dog</text:p></table:table-cell>
 <table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>
 <table:table-cell table:formula="of:=LOWER(&quot;ABC&quot;)" office:value-type="string" office:string-value="abc"><text:p>abc</text:p></table:table-cell>
</table:table-row>
<table:table-row table:visibility="collapse">
 <table:table-cell office:value-type="string"><text:p>hidden row</text:p></table:table-cell>
</table:table-row>
<table:table-row>
 <table:table-cell office:value-type="string"><text:p>007</text:p></table:table-cell>
 <table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="1" office:value-type="string"><text:p>merged block</text:p></table:table-cell>
 <table:covered-table-cell/>
</table:table-row>
</table:table>
<table:table table:name="Locked" table:protected="true">
<table:table-row><table:table-cell office:value-type="string"><text:p>keep me</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)fods";

class CalcBatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_config.emplace();
        s_dir = s_config->path() / "files";
        fs::create_directories(s_dir);
        const ProcessResult reg = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        writeFile(s_dir / "book.fods", kFods);
        office({"--convert-to", "ods", "--outdir", s_dir.string(), (s_dir / "book.fods").string()});
        office(
            {"--convert-to", "xlsx", "--outdir", s_dir.string(), (s_dir / "book.fods").string()});
        ASSERT_TRUE(fs::exists(s_dir / "book.ods"));
        ASSERT_TRUE(fs::exists(s_dir / "book.xlsx"));
    }
    static void TearDownTestSuite() { s_config.reset(); }

    // LibreOffice's own command line, with a profile of its own.
    static void office(std::vector<std::string> args) {
        args.insert(args.begin(), {"-env:UserInstallation=file://" + (s_dir / "profile").string(),
                                   "--headless", "--norestore"});
        const ProcessResult r = runProcess(QUILLET_SOFFICE_PATH, args, "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // What LibreOffice reads in the first sheet of each file, as CSV.
    static std::vector<std::string> readBack(const std::vector<fs::path>& files) {
        const fs::path out = s_dir / "readback";
        std::vector<std::string> args = {"--convert-to", "csv", "--outdir", out.string()};
        for (const fs::path& f : files)
            args.push_back(f.string());
        office(args);
        std::vector<std::string> texts;
        for (const fs::path& f : files)
            texts.push_back(readFile(out / (f.stem().string() + ".csv")));
        return texts;
    }

    static ProcessResult calc(const std::vector<std::string>& args) {
        return quillet::test::runWithoutLeakChecks(QUILLET_CALC_PATH, args);
    }

    static fs::path path(const std::string& name) { return s_dir / name; }
    static inline std::optional<quillet::test::ConfigDir> s_config;
    static inline fs::path s_dir; // the files of the suite
};

struct ModeCase {
    const char* mode;
    const char* input;
    const char* output;
    const char* firstSheet; // as LibreOffice reads the result back
};

// Visible constants change; the formula, the number, the hidden row stay;
// text that looks like a number stays text; the merged block's cell changes.
TEST_F(CalcBatchTest, EachModeOnFilesLibreOfficeMadeAndReadsBack) {
    const ModeCase cases[] = {
        {"upper", "book.ods", "upper.ods",
         "MCDONALD'S DOG,5,abc\nhidden row,,\n007,MERGED BLOCK,\n"},
        {"proper", "book.ods", "proper.ods",
         "McDonald's Dog,5,abc\nhidden row,,\n007,Merged Block,\n"},
        {"lower", "book.xlsx", "lower.xlsx",
         "mcdonald's dog,5,abc\nhidden row,,\n007,merged block,\n"},
        {"sentence", "book.xlsx", "sentence.xlsx",
         "McDonald's dog,5,abc\nhidden row,,\n007,Merged block,\n"},
        {"upper", "book.ods", "upper.xlsx",
         "MCDONALD'S DOG,5,abc\nhidden row,,\n007,MERGED BLOCK,\n"},
        {"lower", "book.xlsx", "lower.xls",
         "mcdonald's dog,5,abc\nhidden row,,\n007,merged block,\n"},
        {"upper", "book.ods", "upper.fods",
         "MCDONALD'S DOG,5,abc\nhidden row,,\n007,MERGED BLOCK,\n"},
    };
    std::vector<fs::path> outputs;
    for (const ModeCase& c : cases) {
        const ProcessResult r =
            calc({"--convert", c.mode, "-o", path(c.output).string(), path(c.input).string()});
        ASSERT_EQ(r.exitCode, 0) << c.mode << " " << c.output << ": " << r.err;
        outputs.push_back(path(c.output));
    }
    const std::vector<std::string> read = readBack(outputs);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(read[i], cases[i].firstSheet) << cases[i].mode << " " << cases[i].output;
}

TEST_F(CalcBatchTest, CsvIsUtf8WithCommasAndQuotesWhateverTheLocale) {
    writeFile(path("names.csv"), "\"smith, anna\",élan\n007,x\n");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    const ProcessResult r = calc(
        {"--convert", "upper", "-o", path("names-out.csv").string(), path("names.csv").string()});
    ::unsetenv("LC_ALL");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(path("names-out.csv")), "\"SMITH, ANNA\",ÉLAN\n7,X\n");
    // Written through a temporary file, but with a new file's permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(path("names-out.csv")).permissions(), fs::perms(0666 & ~mask));
}

TEST_F(CalcBatchTest, AProtectedSheetIsRefusedAndTheInputUntouched) {
    fs::copy_file(path("book.ods"), path("locked.ods"), fs::copy_options::overwrite_existing);
    const std::string before = readFile(path("locked.ods"));
    const ProcessResult r =
        calc({"--convert", "upper", "--range", "Locked!A1", path("locked.ods").string()});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "Please remove Sheet protection")) << r.err;
    EXPECT_EQ(readFile(path("locked.ods")), before);
}

TEST_F(CalcBatchTest, ACorruptInputOrAMissingOfficeIsExitTwo) {
    writeFile(path("corrupt.ods"), "PK\x03\x04 this is no spreadsheet");
    ProcessResult r =
        calc({"--convert", "upper", "-o", path("x.ods").string(), path("corrupt.ods").string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "quillet-calc: cannot open")) << r.err;
    EXPECT_FALSE(fs::exists(path("x.ods")));

    r = calc(
        {"--convert", "upper", "--office", path("nowhere").string(), path("book.ods").string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "no LibreOffice at")) << r.err;
}

// The output as quillet-sheet takes it: a link stays a link and the file it
// names is replaced; a read-only file is refused and kept.
TEST_F(CalcBatchTest, ALinkedOutputStaysALinkAndItsTargetIsReplaced) {
    writeFile(path("linked-in.csv"), "abc\n");
    writeFile(path("linked-target.csv"), "old\n");
    fs::create_symlink("linked-target.csv", path("linked-out.csv"));
    const ProcessResult r = calc({"--convert", "upper", "-o", path("linked-out.csv").string(),
                                  path("linked-in.csv").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("linked-out.csv")));
    EXPECT_EQ(fs::read_symlink(path("linked-out.csv")), "linked-target.csv");
    EXPECT_EQ(readFile(path("linked-target.csv")), "ABC\n");
    for (const auto& entry : fs::directory_iterator(s_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("linked-target.csv."))
            << entry.path();
}

TEST_F(CalcBatchTest, AReadOnlyInputIsNotReplaced) {
    const fs::path input = path("read-only.csv");
    writeFile(input, "abc\n");
    fs::permissions(input, fs::perms::owner_read | fs::perms::group_read);
    const ProcessResult r = calc({"--convert", "upper", input.string()});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot save '" + input.string() + "': the file is read-only"))
        << r.err;
    EXPECT_EQ(readFile(input), "abc\n");
    for (const auto& entry : fs::directory_iterator(s_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("read-only.csv."))
            << entry.path();
}

// The office of a running quillet-calc, or -1.
pid_t officeOf(pid_t parent) {
    DIR* proc = ::opendir("/proc");
    pid_t found = -1;
    while (dirent* e = ::readdir(proc)) {
        const std::string stat = readFile(fs::path("/proc") / e->d_name / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || !contains(stat.substr(0, close), "(soffice.bin"))
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == parent)
            found = pid_t(std::stoi(e->d_name));
    }
    ::closedir(proc);
    return found;
}

TEST_F(CalcBatchTest, TheOfficeDyingMidRunIsAClearFailureAndLeavesNothing) {
    std::string csv;
    for (int i = 0; i < 20000; ++i)
        csv += "row " + std::to_string(i) + " of names\n";
    writeFile(path("long.csv"), csv);
    const pid_t child = quillet::test::startProcess(
        QUILLET_CALC_PATH, {"--convert", "upper", path("long.csv").string()}, path("long.err"),
        quillet::test::LeakChecks::Off);
    pid_t office = -1;
    const auto start = std::chrono::steady_clock::now();
    while (office < 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        office = officeOf(child);
    }
    ASSERT_GT(office, 0);
    // Into the run: the office starts (a fresh profile makes its first
    // process hand over to a second), loads and the first cells convert.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    office = officeOf(child);
    ASSERT_GT(office, 0);
    ASSERT_EQ(::kill(office, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = readFile(path("long.err"));
    EXPECT_TRUE(contains(err, "LibreOffice ended during the run; nothing was saved")) << err;
    EXPECT_EQ(readFile(path("long.csv")), csv);
    EXPECT_EQ(::kill(office, 0), -1);
}

} // namespace
