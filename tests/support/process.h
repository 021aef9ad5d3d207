#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::test {

// The system Python, with the spreadsheet modules (QUILLET_PYTHON in CMake).
inline constexpr const char* kPython = QUILLET_PYTHON;

struct ProcessResult {
    int exitCode = -1; // -1 when the process was ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    // The most memory the process held at once (its peak resident set).
    long peakKib = 0;
};

// Whether this build runs under the sanitizers, which multiply what memory
// costs: bounds on it are checked only without them.
inline constexpr bool kSanitized = QUILLET_SANITIZED;

// The full path of a program found on PATH, as runProcess wants one; the
// name itself when it is on none of PATH's folders.
std::string programOnPath(const std::string& name);

// Runs a program with the given standard input and collects both outputs.
// When stdoutLimit is set, standard output is closed after that many bytes,
// as a pipe into `head -c` would be.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, long stdoutLimit = -1);

// The same with standard input read from one file and standard output
// written to another, so that neither passes through this process: what the
// program's peak memory says is then its own, not a copy of ours (a forked
// child starts with the parent's memory and is measured with it).
ProcessResult runProcessOnFiles(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& input,
                                const std::filesystem::path& output);

// The same for one of our own programs whose exit status is what the test
// reads. Under a loaded sanitizer build Qt's own teardown now and then
// leaves one small allocation behind, which LeakSanitizer turns into exit
// status 1; the same code is leak-checked in process by the add-in, dialog
// and driver suites, so the child is run without it.
ProcessResult runWithoutLeakChecks(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& input = {});

enum class LeakChecks { On, Off };

// Starts a program in the background, found on PATH when the name has no
// slash, and gives its process id for the caller to wait for or end. Its
// standard input reads nothing; both its outputs go to `log`, or nowhere
// when that is empty. Descriptors the caller opened without close-on-exec
// stay open in it. LeakChecks::Off is for a program whose exit status the
// test reads (see runWithoutLeakChecks).
pid_t startProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& log = {}, LeakChecks leakChecks = LeakChecks::On);

} // namespace quillet::test
