#include "tests/calc/live/live_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>

#include "calc/office.h"
#include "tests/support/process.h"

namespace quillet::calc::test {

namespace {

namespace fs = std::filesystem;

pid_t spawn(std::vector<std::string> args) {
    const std::string program = args.front();
    args.erase(args.begin());
    return quillet::test::startProcess(program, args);
}

void end(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// No tip of the day: a modal box a person closes once; a test cannot.
constexpr char kQuietProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

} // namespace

LiveDisplay::LiveDisplay() {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Xvfb writes its display number to the pipe's end it inherits.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                    "0", "1280x1024x24"});
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty()) {
        end(m_xvfb);
        throw std::runtime_error("Xvfb did not start");
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    m_windowManager = spawn({"openbox"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

LiveDisplay::~LiveDisplay() {
    end(m_windowManager);
    end(m_xvfb);
}

PersonsOffice::PersonsOffice(const fs::path& home, const fs::path& profile,
                             const std::vector<std::string>& arguments) {
    static int count = 0;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    const fs::path user =
        profile.empty() ? home / ".config" / "libreoffice" / "4" / "user" : profile / "user";
    writeQuietSettings(user);
    m_pipe = "quillet-live-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    const fs::path program = calc::defaultProgramFolder() / "soffice.bin";
    std::vector<std::string> args = {program.string(), "--accept=pipe,name=" + m_pipe + ";urp;",
                                     "--calc", "--norestore", "--nologo"};
    if (!profile.empty())
        args.push_back("-env:UserInstallation=file://" + profile.string());
    args.insert(args.end(), arguments.begin(), arguments.end());
    m_pid = spawn(args);
    // A new profile makes the office set itself up and ask to be started
    // again (exit status 81), as its launcher would.
    const auto local = calc::localContext(calc::defaultProgramFolder());
    const auto connector = css::connection::Connector::create(local);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            connector->connect(rtl::OUString::createFromAscii(("pipe,name=" + m_pipe).c_str()))
                ->close();
            return;
        } catch (const css::connection::NoConnectException&) {
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 81))
                throw std::runtime_error("the office ended while starting");
            m_pid = spawn(args);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw std::runtime_error("the office did not answer");
}

PersonsOffice::~PersonsOffice() {
    end(m_pid);
}

bool PersonsOffice::running() {
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

bool PersonsOffice::waitForEnd(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (!running())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void writeQuietSettings(const fs::path& user) {
    fs::create_directories(user);
    std::ofstream(user / "registrymodifications.xcu") << kQuietProfile;
}

quillet::test::ProcessResult unopkg(const fs::path& profile, std::vector<std::string> args) {
    using quillet::test::programOnPath;
    constexpr int kNobody = 65534;
    std::string program = (calc::defaultProgramFolder() / "unopkg").string();
    args.push_back("-env:UserInstallation=file://" + profile.string());
    if (::geteuid() == 0) {
        const std::string nobody = std::to_string(kNobody);
        quillet::test::runProcess(programOnPath("chown"),
                                  {"-R", nobody + ":" + nobody, profile.string()}, {});
        std::vector<std::string> asNobody = {"--reuid=" + nobody,
                                             "--regid=" + nobody,
                                             "--clear-groups",
                                             programOnPath("env"),
                                             "-u",
                                             "XDG_RUNTIME_DIR",
                                             "HOME=" + profile.string(),
                                             program};
        asNobody.insert(asNobody.end(), args.begin(), args.end());
        args = std::move(asNobody);
        program = programOnPath("setpriv");
    }
    return quillet::test::runProcess(program, args, {});
}

std::vector<pid_t> processesUnder(const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().starts_with(prefix))
            pids.push_back(pid_t(std::stoi(name)));
    }
    return pids;
}

} // namespace quillet::calc::test
