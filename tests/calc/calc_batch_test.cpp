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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
        // The runs' private offices keep their profiles here, where the
        // tests can see what is left and nobody else's are swept.
        s_tmp = s_config->path() / "tmp";
        fs::create_directories(s_tmp);
        s_oldTmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR"))
                                         : std::nullopt;
        ::setenv("TMPDIR", s_tmp.c_str(), 1);
        const ProcessResult reg = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        writeFile(s_dir / "book.fods", kFods);
        office({"--convert-to", "ods", "--outdir", s_dir.string(), (s_dir / "book.fods").string()});
        office(
            {"--convert-to", "xlsx", "--outdir", s_dir.string(), (s_dir / "book.fods").string()});
        ASSERT_TRUE(fs::exists(s_dir / "book.ods"));
        ASSERT_TRUE(fs::exists(s_dir / "book.xlsx"));
    }
    static void TearDownTestSuite() {
        if (s_oldTmp)
            ::setenv("TMPDIR", s_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        s_config.reset();
    }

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
    static inline fs::path s_tmp; // TMPDIR of every run
    static inline std::optional<std::string> s_oldTmp;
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
// The lock file LibreOffice keeps beside a document it has open.
std::string lockOf(const fs::path& document) {
    std::string name = ".~lock.";
    name.append(document.filename().string()).append("#");
    return (document.parent_path() / name).string();
}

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
    // The office starts (a fresh profile makes its first process hand over
    // to a second) and takes the file: its lock says so. A run that is this
    // quick may still be loading when the office dies, or converting: either
    // way the reason is named.
    while (!fs::exists(lockOf(path("long.csv"))) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(lockOf(path("long.csv"))));
    office = officeOf(child);
    ASSERT_GT(office, 0);
    ASSERT_EQ(::kill(office, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = readFile(path("long.err"));
    EXPECT_TRUE(contains(err, "LibreOffice ended during the run; nothing was saved") ||
                contains(err, "LibreOffice ended while it was loading the file"))
        << err;
    EXPECT_EQ(readFile(path("long.csv")), csv);
    EXPECT_EQ(::kill(office, 0), -1);
}

// What the runs left in TMPDIR: profiles of our offices, or their files.
std::vector<std::string> leftInTmp(const fs::path& tmp) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp))
        if (!entry.path().filename().string().starts_with("runtime-"))
            left.push_back(entry.path().filename().string());
    return left;
}

std::string thisHost() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A long run, stopped once its office has the input open: however it ends,
// nothing of it is left beside the input or in TMPDIR, and the input is as
// it was.
TEST_F(CalcBatchTest, AnInterruptedRunOrAKilledOfficeLeavesNoLockAndNoProfile) {
    enum class Stop { Interrupt, Terminate, KillOffice };
    const Stop stops[] = {Stop::Interrupt, Stop::Terminate, Stop::KillOffice};
    std::string csv;
    for (int i = 0; i < 20000; ++i)
        csv += "row " + std::to_string(i) + " of names\n";
    for (const Stop stop : stops) {
        SCOPED_TRACE(int(stop));
        const fs::path input = path("stopped.csv");
        writeFile(input, csv);
        const pid_t child =
            quillet::test::startProcess(QUILLET_CALC_PATH, {"--convert", "upper", input.string()},
                                        path("stopped.err"), quillet::test::LeakChecks::Off);
        const auto start = std::chrono::steady_clock::now();
        while (!fs::exists(lockOf(input)) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(lockOf(input)));
        const pid_t office = officeOf(child);
        if (stop == Stop::KillOffice) {
            ASSERT_GT(office, 0);
            ASSERT_EQ(::kill(office, SIGKILL), 0);
        } else {
            ASSERT_EQ(::kill(child, stop == Stop::Interrupt ? SIGINT : SIGTERM), 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << readFile(path("stopped.err"));
        EXPECT_FALSE(fs::exists(lockOf(input))) << readFile(lockOf(input));
        EXPECT_EQ(leftInTmp(s_tmp), std::vector<std::string>{});
        EXPECT_EQ(readFile(input), csv);
    }
}

// SIGKILL leaves the lock and the profile; the next run takes both away,
// but never a profile an office still runs on, nor what is not ours.
TEST_F(CalcBatchTest, WhatAKilledRunLeftGoesAtTheNextStartButNotWhatIsInUse) {
    std::string csv;
    for (int i = 0; i < 20000; ++i)
        csv += "Name " + std::to_string(i) + "\n";
    const fs::path killed = path("killed.csv");
    writeFile(killed, csv);
    pid_t child =
        quillet::test::startProcess(QUILLET_CALC_PATH, {"--convert", "upper", killed.string()}, {},
                                    quillet::test::LeakChecks::Off);
    auto start = std::chrono::steady_clock::now();
    while (!fs::exists(lockOf(killed)) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(lockOf(killed)));
    pid_t office = officeOf(child);
    ASSERT_GT(office, 0);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Its office dies with it.
    start = std::chrono::steady_clock::now();
    while (::kill(office, 0) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(::kill(office, 0), 0);
    ASSERT_TRUE(fs::exists(lockOf(killed)));
    ASSERT_EQ(leftInTmp(s_tmp).size(), 1u);

    // Beside it: a run in progress, and folders that only look like ours.
    const fs::path busy = path("busy.csv");
    writeFile(busy, csv);
    child = quillet::test::startProcess(QUILLET_CALC_PATH, {"--convert", "lower", busy.string()},
                                        {}, quillet::test::LeakChecks::Off);
    start = std::chrono::steady_clock::now();
    while (!fs::exists(lockOf(busy)) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(lockOf(busy)));
    // Held where it is, its office and profile in use, until looked at.
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    writeFile(killed, "abc\n");
    fs::create_directories(s_tmp / "quillet-office-keep-me" / "x");
    fs::create_directories(path("linked-away") / "x");
    fs::create_directory_symlink(path("linked-away"), s_tmp / "quillet-office-Link00");

    const ProcessResult r = calc({"--convert", "upper", killed.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(lockOf(killed)));
    // The busy run's profile has a random name, which may sort anywhere.
    std::vector<std::string> left = leftInTmp(s_tmp);
    ASSERT_EQ(left.size(), 3u);
    std::erase(left, "quillet-office-Link00");
    std::erase(left, "quillet-office-keep-me");
    ASSERT_EQ(left.size(), 1u) << "a look-alike was removed";
    EXPECT_TRUE(left[0].starts_with("quillet-office-")) << left[0];
    EXPECT_TRUE(fs::exists(path("linked-away") / "x"));
    EXPECT_TRUE(fs::exists(lockOf(busy)));
    EXPECT_EQ(readFile(killed), "ABC\n");

    ASSERT_EQ(::kill(child, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(readFile(busy).starts_with("name 0\n"));
    EXPECT_FALSE(fs::exists(lockOf(busy)));
    fs::remove(s_tmp / "quillet-office-Link00");
    fs::remove_all(s_tmp / "quillet-office-keep-me");
    EXPECT_EQ(leftInTmp(s_tmp), std::vector<std::string>{});
}

// Locks of another office: this machine's or another's, a person's profile.
TEST_F(CalcBatchTest, AFileAnotherOfficeHasOpenIsConvertedOnlyToAnotherFile) {
    struct LockCase {
        std::string host;
        const char* profile;
        std::string holder;
    };
    const LockCase cases[] = {
        {"otherbox", "file:///home/alice/.config/libreoffice/4", "Alice Smith (alice) on otherbox"},
        {thisHost(), "file:///home/alice/.config/libreoffice/4",
         "Alice Smith (alice) on " + thisHost()},
        // A profile named like ours, of another machine: not ours to judge.
        {"otherbox", "file:///tmp/quillet-office-Gone00", "Alice Smith (alice) on otherbox"},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.host + " " + c.profile);
        const fs::path input = path("shared.csv");
        writeFile(input, "abc,def\n");
        const std::string lock =
            "Alice Smith,alice," + c.host + ",04.01.2027 09:15," + c.profile + ";";
        writeFile(lockOf(input), lock);

        ProcessResult r = calc({"--convert", "upper", input.string()});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "cannot convert '" + input.string() +
                                        "' in place: it is open in LibreOffice by " + c.holder))
            << r.err;
        EXPECT_EQ(readFile(input), "abc,def\n");

        r = calc({"--convert", "upper", "-o", path("shared-out.csv").string(), input.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(path("shared-out.csv")), "ABC,DEF\n");
        EXPECT_EQ(readFile(input), "abc,def\n");
        EXPECT_EQ(readFile(lockOf(input)), lock);
        fs::remove(lockOf(input));
    }
    EXPECT_EQ(leftInTmp(s_tmp), std::vector<std::string>{});
}

} // namespace
