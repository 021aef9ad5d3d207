// quillet-sheet --convert upper, end to end (load, the add-in's run through
// its dialog, save), against a Python script that does the same job with
// openpyxl: load, upper-case every string cell, save. Both run on the same
// generated workbook of short texts, alternating, several times; the result
// is the median of openpyxl's time over ours.
//
//   batch_vs_openpyxl [CELLS [ROUNDS]]     defaults: 100000 cells, 5 rounds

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

namespace {

namespace fs = std::filesystem;

constexpr char kPython[] = "/usr/bin/python3";

struct Outcome {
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
        if (std::freopen(log.c_str(), "w", stdout) == nullptr ||
            std::freopen(log.c_str(), "a", stderr) == nullptr)
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("wait4 failed");
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& a : argv)
            command += a + ' ';
        throw std::runtime_error(command + "failed; its output is in " + log.string());
    }
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

constexpr char kMakeWorkbook[] = R"(
import sys, openpyxl
cells, path = int(sys.argv[1]), sys.argv[2]
wb = openpyxl.Workbook()
ws = wb.active
words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel']
columns = 10
for i in range(cells):
    ws.cell(row=i // columns + 1, column=i % columns + 1,
            value=words[i % len(words)] + ' ' + words[(i // 3) % len(words)] + str(i % 97))
wb.save(path)
)";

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
    if (std::fclose(f) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

} // namespace

int main(int argc, char** argv) {
    const long cells = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (cells < 1 || rounds < 1) {
        std::fputs("usage: batch_vs_openpyxl [CELLS [ROUNDS]]\n", stderr);
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    try {
        // The add-in registered in a configuration directory of our own.
        fs::create_directories(dir / "config");
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const fs::path log = dir / "child.log";
        run({QUILLET_REGSVR_PATH, QUILLET_MODULE_PATH}, log);

        const fs::path source = dir / "source.xlsx";
        const fs::path make = writeScript(dir, "make.py", kMakeWorkbook);
        const fs::path upper = writeScript(dir, "upper.py", kOpenpyxlUpper);
        const fs::path check = writeScript(dir, "check.py", kCheck);
        run({kPython, make.string(), std::to_string(cells), source.string()}, log);
        std::printf("workbook: %ld short text cells, %ld bytes\n", cells,
                    static_cast<long>(fs::file_size(source)));

        std::vector<double> ours, theirs, ratios;
        long oursPeak = 0, theirsPeak = 0;
        const fs::path oursOut = dir / "ours.xlsx";
        const fs::path theirsOut = dir / "theirs.xlsx";
        for (int round = 0; round < rounds; ++round) {
            // Alternate which goes first, so neither always finds the
            // caches warmed by the other.
            Outcome q, p;
            auto runOurs = [&] {
                q = run({QUILLET_SHEET_PATH, "--convert", "upper", "-o", oursOut.string(),
                         source.string()},
                        log);
            };
            auto runTheirs = [&] {
                p = run({kPython, upper.string(), source.string(), theirsOut.string()}, log);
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
            oursPeak = std::max(oursPeak, q.peakKiB);
            theirsPeak = std::max(theirsPeak, p.peakKiB);
            std::printf("round %d: quillet-sheet %.3f s (%ld MiB), openpyxl %.3f s (%ld MiB), "
                        "ratio %.2f\n",
                        round + 1, q.seconds, q.peakKiB / 1024, p.seconds, p.peakKiB / 1024,
                        p.seconds / q.seconds);
            std::fflush(stdout);
        }
        run({kPython, check.string(), oursOut.string(), std::to_string(cells)}, log);
        std::printf("result checked: every text cell upper case\n");
        std::printf("median: quillet-sheet %.3f s, openpyxl %.3f s\n", median(ours),
                    median(theirs));
        std::printf("peak memory: quillet-sheet %ld MiB, openpyxl %ld MiB\n", oursPeak / 1024,
                    theirsPeak / 1024);
        std::printf("ratio batch_vs_openpyxl %.2f\n", median(ratios));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_vs_openpyxl: %s\n", e.what());
        std::fprintf(stderr, "batch_vs_openpyxl: files kept in %s\n", dir.c_str());
        return 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
