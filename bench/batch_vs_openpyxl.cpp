// quillet-sheet --convert upper, end to end (load, the add-in's run through
// its dialog, save), against a Python script that does the same job with
// openpyxl: load, upper-case every string cell, save; and against
// LibreOffice Calc doing it through its API (load, the used range read and
// written back as one array, save; its start-up not counted). All run on
// the same generated workbook (10 columns of four-word texts), alternating,
// several times; each ratio is the median of their time over ours, bigger
// is better.
//
//   batch_vs_openpyxl [--1m] [--no-libreoffice] [CELLS [ROUNDS]]
//       defaults: 100000 cells, 5 rounds. --1m adds a round or two at a
//       million cells, timed and weighed against openpyxl.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/config_dir.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using quillet::test::kPython;

// What one child process cost, as measured by run().
struct Outcome {
    // Wall-clock time from just before the fork until the child is reaped, so the program's own
    // start-up is included.
    double seconds = 0;
    long peakKiB = 0; // the child's peak resident set
};

// Runs the program to its end with its output in the log; throws when it
// fails.
Outcome run(const std::vector<std::string>& argv, const fs::path& log) {
    // A child would otherwise write out what is still buffered here.
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opening for stdout truncates the log, so it holds only the latest child's output. Stderr
        // is opened to append, as a second truncation could drop what is already there. The child
        // leaves through _exit on failure, which skips the parent's exit handlers and stream
        // flushing.
        if (std::freopen(log.c_str(), "w", stdout) == nullptr ||
            std::freopen(log.c_str(), "a", stderr) == nullptr)
            ::_exit(126);
        // execv wants a null-terminated array of non-const pointers. It does not modify the
        // strings, and they stay alive in argv until the new program replaces this one. It does
        // not search PATH either, so the first element must be a usable path.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 reports the usage of this one child. Asking for the total over all children would give
    // the largest peak so far, and a small program run after a big one would inherit its figure.
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("wait4 failed");
    const auto end = std::chrono::steady_clock::now();
    // A child killed by a signal has no exit status, so WIFEXITED is tested first. The codes 126
    // (log not opened) and 127 (program not started) from the child branch also end up here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& a : argv)
            command += a + ' ';
        throw std::runtime_error(command + "failed; its output is in " + log.string());
    }
    // Linux gives ru_maxrss in KiB, which is what peakKiB expects.
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Sorts its own copy, so the caller's order of rounds survives. An even count averages the two
// middle values: {4, 1} gives 2.5, while {3, 1, 2} gives 2. The list must not be empty; main
// guarantees that by refusing fewer than one round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Fills the sheet row by row, ten cells to a row, with texts that depend only on the cell's index.
// Index 23 lands in row 3, column 4 and reads "hotel hotel delta charlie23". Every text contains
// lower-case letters, so a cell that was never converted fails the check script.
constexpr char kMakeWorkbook[] = R"(
import sys, openpyxl
cells, path = int(sys.argv[1]), sys.argv[2]
wb = openpyxl.Workbook()
ws = wb.active
words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel']
columns = 10
n = len(words)
for i in range(cells):
    ws.cell(row=i // columns + 1, column=i % columns + 1,
            value=' '.join((words[i % n], words[(i // 3) % n], words[(i // 7) % n],
                            words[(i // 11) % n] + str(i % 97))))
wb.save(path)
)";

// Takes the source path, then the target path. The type test leaves numbers and empty cells as
// they are, since only strings have upper().
constexpr char kOpenpyxlUpper[] = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if isinstance(c.value, str):
                c.value = c.value.upper()
wb.save(sys.argv[2])
)";

// LibreOffice started with a profile of its own, listening on a pipe; the
// clock starts once it answers. Prints the seconds the job took.
constexpr char kLibreOfficeUpper[] = R"(
import os, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue
source, target, profile = sys.argv[1:4]
pipe = 'quilletbench%d' % os.getpid()
office = subprocess.Popen(['/usr/lib/libreoffice/program/soffice', '--headless', '--invisible',
                           '--norestore', '--nologo', '--nodefault',
                           '-env:UserInstallation=' + uno.systemPathToFileUrl(profile),
                           '--accept=pipe,name=%s;urp;' % pipe],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        'com.sun.star.bridge.UnoUrlResolver', local)
    for _ in range(600):
        try:
            ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
            break
        except Exception:
            time.sleep(0.1)
    else:
        sys.exit('LibreOffice did not answer')
    desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
    start = time.monotonic()
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), '_blank', 0,
                                       (prop('Hidden', True),))
    for sheet in doc.Sheets:
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.getRangeAddress()
        used = sheet.getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow)
        used.setDataArray(tuple(tuple(v.upper() if isinstance(v, str) else v for v in row)
                                for row in used.getDataArray()))
    doc.storeToURL(uno.systemPathToFileUrl(target),
                   (prop('FilterName', 'Calc MS Excel 2007 XML'),))
    took = time.monotonic() - start
    doc.close(True)
    print(took)
    try:
        desktop.terminate()
    except Exception:
        pass  # the bridge goes down with it
finally:
    try:
        office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        office.kill()
        office.wait()
)";

// Every string cell of the result upper case, and as many as were made.
constexpr char kCheck[] = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
texts = [v for row in wb.active.iter_rows(values_only=True) for v in row if isinstance(v, str)]
bad = [v for v in texts if v != v.upper()]
if len(texts) != int(sys.argv[2]) or bad:
    sys.exit('%d texts, %d not upper case, e.g. %r' % (len(texts), len(bad), bad[:3]))
)";

fs::path writeScript(const fs::path& dir, const char* name, const char* text) {
    const fs::path path = dir / name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
    const bool written = std::fputs(text, f) >= 0;
    // fputs may only fill the buffer, so a full disk can show up as late as fclose. The file is
    // closed before the write result is looked at, which releases it on both paths.
    if (std::fclose(f) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

// The last line a program wrote to its log.
std::string lastLine(const fs::path& log) {
    FILE* f = std::fopen(log.c_str(), "r");
    if (!f)
        throw std::runtime_error("cannot read " + log.string());
    // Stays empty when the log has no non-empty line; std::stod in the caller then throws, and
    // main reports the failure.
    std::string last;
    char line[4096];
    // fgets keeps the newline, so an empty line starts with one and is skipped. A line longer than
    // the buffer arrives in pieces, and the last piece wins.
    while (std::fgets(line, sizeof line, f))
        if (line[0] != '\n')
            last = line;
    std::fclose(f);
    return last;
}

// The paths shared by all steps of one benchmark. They all lie under dir, the log is rewritten by
// each child, and source is rewritten by each call of againstOpenpyxl.
struct Job {
    fs::path dir, log, source, upper, check, libreoffice;
};

struct Comparison {
    double ours = 0, theirs = 0, ratio = 0; // medians
    // The largest peak seen in any round, not a median.
    long oursPeakKiB = 0, theirsPeakKiB = 0;
};

// `rounds` alternating runs of quillet-sheet and openpyxl on `cells` cells.
Comparison againstOpenpyxl(const Job& job, long cells, int rounds) {
    // Replaces the workbook at job.source, so whatever runs later sees this size. The script
    // make.py must already be in the directory; main writes it before the first comparison.
    run({kPython, (job.dir / "make.py").string(), std::to_string(cells), job.source.string()},
        job.log);
    std::printf("workbook: %ld text cells, %ld bytes\n", cells,
                static_cast<long>(fs::file_size(job.source)));
    std::vector<double> ours, theirs, ratios;
    Comparison c;
    const fs::path oursOut = job.dir / "ours.xlsx";
    const fs::path theirsOut = job.dir / "theirs.xlsx";
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always finds the caches
        // warmed by the other.
        Outcome q, p;
        // Both lambdas write into this round's q and p by reference, so the order of the two runs
        // can change without the code that records them caring.
        auto runOurs = [&] {
            q = run({QUILLET_SHEET_PATH, "--convert", "upper", "-o", oursOut.string(),
                     job.source.string()},
                    job.log);
        };
        auto runTheirs = [&] {
            p = run({kPython, job.upper.string(), job.source.string(), theirsOut.string()},
                    job.log);
        };
        if (round % 2 == 0) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
        ours.push_back(q.seconds);
        theirs.push_back(p.seconds);
        ratios.push_back(p.seconds / q.seconds);
        c.oursPeakKiB = std::max(c.oursPeakKiB, q.peakKiB);
        c.theirsPeakKiB = std::max(c.theirsPeakKiB, p.peakKiB);
        std::printf("round %d: quillet-sheet %.3f s (%ld MiB), openpyxl %.3f s (%ld MiB), "
                    "ratio %.2f\n",
                    round + 1, q.seconds, q.peakKiB / 1024, p.seconds, p.peakKiB / 1024,
                    p.seconds / q.seconds);
        std::fflush(stdout);
    }
    // Each round overwrites the same output, so this looks at the file from the last one. It runs
    // outside the timed part, and a failed check throws before a ratio can be printed.
    run({kPython, job.check.string(), oursOut.string(), std::to_string(cells)}, job.log);
    std::printf("result checked: every text cell upper case\n");
    c.ours = median(ours);
    c.theirs = median(theirs);
    // The median of the per-round ratios, which can differ from the ratio of the medians. With
    // ours at 1, 2, 4 s and theirs at 5, 4, 12 s the ratios are 5, 2, 3 and the result is 3,
    // whereas the medians would give 5 / 2 = 2.5.
    c.ratio = median(ratios);
    std::printf("median: quillet-sheet %.3f s, openpyxl %.3f s\n", c.ours, c.theirs);
    // Bytes a cell spreads the whole process's peak over the cells, fixed costs included: 51200
    // KiB over 100000 cells prints as 524.
    std::printf("peak memory: quillet-sheet %ld MiB (%.0f bytes a cell), openpyxl %ld MiB\n",
                c.oursPeakKiB / 1024, double(c.oursPeakKiB) * 1024 / double(cells),
                c.theirsPeakKiB / 1024);
    return c;
}

// LibreOffice on the workbook last made, against quillet-sheet's median.
double againstLibreOffice(const Job& job, int rounds, double oursMedian) {
    std::vector<double> theirs;
    const fs::path out = job.dir / "libreoffice.xlsx";
    for (int round = 0; round < rounds; ++round) {
        // A fresh profile directory for each round, so no office starts from what an earlier one
        // left behind.
        const fs::path profile = job.dir / ("office-profile-" + std::to_string(round));
        run({kPython, job.libreoffice.string(), job.source.string(), out.string(),
             profile.string()},
            job.log);
        // The script times the job itself, after the office has answered; the time measured by
        // run() would include the start-up. This needs the number to be the last thing in the log,
        // which also receives stderr.
        theirs.push_back(std::stod(lastLine(job.log)));
        std::printf("round %d: LibreOffice %.3f s (start-up not counted)\n", round + 1,
                    theirs.back());
        std::fflush(stdout);
    }
    const double m = median(theirs);
    std::printf("median: LibreOffice %.3f s, quillet-sheet %.3f s\n", m, oursMedian);
    // These rounds are not paired with runs of quillet-sheet, so the medians are divided. That is
    // only meaningful while job.source is the workbook oursMedian was measured on.
    return m / oursMedian;
}

} // namespace

int main(int argc, char** argv) {
    bool million = false, libreoffice = true;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--1m")
            million = true;
        else if (a == "--no-libreoffice")
            libreoffice = false;
        else
            numbers.push_back(a);
    }
    const long cells = numbers.size() > 0 ? std::atol(numbers[0].c_str()) : 100000;
    const int rounds = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 5;
    if (cells < 1 || rounds < 1 || numbers.size() > 2) {
        std::fputs("usage: batch_vs_openpyxl [--1m] [--no-libreoffice] [CELLS [ROUNDS]]\n", stderr);
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    Job job;
    job.dir = pattern;
    try {
        // The add-in registered in a configuration directory of our own.
        const quillet::test::ConfigDir config;
        job.log = job.dir / "child.log";
        run({QUILLET_REGSVR_PATH, QUILLET_MODULE_PATH}, job.log);
        job.source = job.dir / "source.xlsx";
        writeScript(job.dir, "make.py", kMakeWorkbook);
        job.upper = writeScript(job.dir, "upper.py", kOpenpyxlUpper);
        job.check = writeScript(job.dir, "check.py", kCheck);
        job.libreoffice = writeScript(job.dir, "libreoffice.py", kLibreOfficeUpper);

        const Comparison small = againstOpenpyxl(job, cells, rounds);
        double office = 0;
        if (libreoffice)
            office = againstLibreOffice(job, rounds, small.ours);
        Comparison big;
        if (million)
            big = againstOpenpyxl(job, 1000000, std::min(rounds, 2));

        std::printf("ratio batch_vs_openpyxl %.2f\n", small.ratio);
        if (cells == 100000)
            std::printf("ratio batch_vs_openpyxl_100k %.2f\n", small.ratio);
        if (million) {
            std::printf("ratio batch_vs_openpyxl_1m %.2f\n", big.ratio);
            std::printf("ratio memory_vs_openpyxl_1m %.2f\n",
                        double(big.theirsPeakKiB) / double(big.oursPeakKiB));
        }
        if (libreoffice && cells == 100000)
            std::printf("ratio batch_vs_libreoffice_100k %.2f\n", office);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_vs_openpyxl: %s\n", e.what());
        std::fprintf(stderr, "batch_vs_openpyxl: files kept in %s\n", job.dir.c_str());
        return 1;
    }
    std::error_code ec;
    fs::remove_all(job.dir, ec);
    return 0;
}
