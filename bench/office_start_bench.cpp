// What the extension costs a person at every start of Calc: soffice.bin
// --calc, under a private X server with openbox, until the office's first
// visible window, on a fresh copy of a prepared profile (set up once, so
// no round pays for the office's first start) without and with quillet.oxt
// added. Rounds alternate between the two, so that drift in the machine
// falls on both alike; the host the extension starts comes after that
// window and is not counted, but is waited for to end before the next round.
//
// Prints the medians and "ratio NAME VALUE", without over with (bigger is
// better).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calc/office.h"
#include "tests/calc/live/live_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace calc = quillet::calc;
namespace fs = std::filesystem;
using quillet::test::programOnPath;
using quillet::test::runProcess;

constexpr int kRounds = 5;
// A new profile makes the office set itself up and ask to be started again.
constexpr int kRestartRequested = 81;

void require(bool holds, const std::string& what) {
    if (!holds)
        throw std::runtime_error(what);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string office() {
    return (calc::defaultProgramFolder() / "soffice.bin").string();
}

std::string userInstallation(const fs::path& profile) {
    return "-env:UserInstallation=file://" + profile.string();
}

void addExtension(const fs::path& profile, const fs::path& oxt) {
    const auto added = quillet::calc::test::unopkg(profile, {"add", oxt.string()});
    require(added.exitCode == 0, "unopkg add failed: " + added.out + added.err);
}

// The document window: "Untitled 1 - LibreOffice Calc".
bool visibleWindow(pid_t pid) {
    const auto found = runProcess(
        programOnPath("xdotool"),
        {"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "LibreOffice Calc$"},
        {});
    return found.exitCode == 0 && !found.out.empty();
}

// Our host, unpacked under the profile `folder`.
bool anyRunningUnder(const fs::path& folder) {
    return !quillet::calc::test::processesUnder(folder).empty();
}

int g_hostsLeft = 0;

// Our host ends on its own once the office's bridge is gone; one that has
// not after a minute is ended here and counted, so the next round starts
// alone.
void waitForOurHostToEnd(const fs::path& folder) {
    for (int i = 0; i < 1200 && anyRunningUnder(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const pid_t pid : quillet::calc::test::processesUnder(folder)) {
        ::kill(pid, SIGKILL);
        ++g_hostsLeft;
    }
}

// The office's first start with a window, ended as a person ends it, so
// that a copy is a profile as a person has it from the second start on: a
// new profile makes the office set itself up and ask to be started again,
// and one set up headless does not run the extension's job afterwards.
void prepare(const fs::path& profile) {
    for (int start = 0; start < 3; ++start) {
        const pid_t pid = quillet::test::startProcess(
            office(), {"--calc", "--norestore", "--nologo", userInstallation(profile)});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        int status = 0;
        bool ended = false;
        while (std::chrono::steady_clock::now() < limit && !visibleWindow(pid)) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (ended) {
            require(WIFEXITED(status) && WEXITSTATUS(status) == kRestartRequested,
                    "the office failed to set up its profile");
            continue;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // What every start leaves; a copy with it would ask whether the
        // profile is in use.
        fs::remove(profile / ".lock");
        waitForOurHostToEnd(profile);
        return;
    }
    throw std::runtime_error("the office kept asking to be started again");
}

// With the extension, its job starts our host once the window is there:
// seeing it start shows that the extension was loaded in that round.
double startToFirstWindow(const fs::path& prepared, const fs::path& copy, bool expectHost) {
    fs::remove_all(copy);
    fs::copy(prepared, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = quillet::test::startProcess(
        office(), {"--calc", "--norestore", "--nologo", userInstallation(copy)},
        copy.parent_path() / "office.log");
    const auto limit = start + std::chrono::seconds(90);
    double took = -1;
    while (std::chrono::steady_clock::now() < limit) {
        if (visibleWindow(pid)) {
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            throw std::runtime_error("the office ended before showing a window");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool hostSeen = false;
    for (int i = 0; took >= 0 && expectHost && i < 600 && !hostSeen; ++i) {
        hostSeen = anyRunningUnder(copy);
        if (!hostSeen)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    require(took >= 0, "the office showed no window");
    if (hostSeen != expectHost) {
        std::ifstream in(copy.parent_path() / "office.log");
        const std::string log{std::istreambuf_iterator<char>(in), {}};
        throw std::runtime_error(expectHost ? "the extension started no host of ours:\n" + log
                                            : "a host of ours ran without the extension");
    }
    waitForOurHostToEnd(copy);
    return took;
}

} // namespace

int main() {
    int result = 0;
    try {
        const quillet::calc::test::LiveDisplay display;
        const quillet::test::TempDir dir;
        // Readable by nobody, for unopkg run as nobody.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::create_directories(dir.path() / "home" / ".config");
        ::setenv("HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "home" / ".config").c_str(), 1);
        const auto registered = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, {});
        require(registered.exitCode == 0, "the add-in could not be registered");

        const fs::path without = dir.path() / "without";
        const fs::path with = dir.path() / "with";
        const fs::path oxt = dir.path() / "quillet.oxt";
        fs::copy_file(QUILLET_OXT_PATH, oxt);
        quillet::calc::test::writeQuietSettings(without / "user");
        quillet::calc::test::writeQuietSettings(with / "user");
        addExtension(with, oxt);
        prepare(without);
        prepare(with);

        std::vector<double> withoutTimes, withTimes;
        for (int round = 0; round < kRounds; ++round) {
            withoutTimes.push_back(startToFirstWindow(without, dir.path() / "round", false));
            withTimes.push_back(startToFirstWindow(with, dir.path() / "round", true));
            std::fprintf(stderr, "round %d: without %.3f s, with %.3f s\n", round + 1,
                         withoutTimes.back(), withTimes.back());
        }
        const double plain = median(withoutTimes);
        const double extended = median(withTimes);
        std::printf("medians: office_start_without_extension %.3f s, "
                    "office_start_with_extension %.3f s (%d each)\n",
                    plain, extended, kRounds);
        if (g_hostsLeft > 0)
            std::fprintf(stderr, "%d of our hosts outlived their office by a minute\n",
                         g_hostsLeft);
        std::printf("ratio office_start_without_vs_with_extension %.3f\n", plain / extended);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "office_start_bench: %s\n", e.what());
        result = 1;
    }
    return result;
}
