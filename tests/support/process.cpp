#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace quillet::test {

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0)
            return (std::filesystem::path(folder) / name).string();
    return name;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, long stdoutLimit) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::signal(SIGPIPE, SIG_IGN);

    ProcessResult result;
    std::size_t sent = 0;
    int inFd = in[1];
    int outFd = out[0];
    int errFd = err[0];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // A program that writes while it still reads (a filter) would wait
        // on us while we wait on it, if a write here could block.
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }
    char buffer[1 << 15];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(inFd, input.data() + sent, input.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        for (int k : {1, 2}) {
            int& fd = k == 1 ? outFd : errFd;
            if (fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fd);
                    fd = -1;
                    continue;
                }
                std::string& sink = k == 1 ? result.out : result.err;
                sink.append(buffer, static_cast<std::size_t>(n));
                if (k == 1 && stdoutLimit >= 0 &&
                    static_cast<long>(result.out.size()) >= stdoutLimit) {
                    result.out.resize(static_cast<std::size_t>(stdoutLimit));
                    close(fd);
                    fd = -1;
                }
            }
        }
    }
    if (inFd >= 0) {
        close(inFd);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakKib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult runProcessOnFiles(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& input,
                                const std::filesystem::path& output) {
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err[2];
    if (in < 0 || out < 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot open the files for " + program);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in);
    close(out);
    close(err[1]);
    ProcessResult result;
    char buffer[1 << 12];
    for (;;) {
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(err[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakKib = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

namespace {

// Runs `start` with LeakSanitizer off for the children it makes, and the
// environment as it was afterwards.
template <class Start> auto withoutLeakChecks(Start start) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::optional<std::string> saved = asan ? std::optional<std::string>(asan) : std::nullopt;
    ::setenv(
        "ASAN_OPTIONS",
        (saved && !saved->empty() ? *saved + ":" : std::string()).append("detect_leaks=0").c_str(),
        1);
    auto result = start();
    if (saved)
        ::setenv("ASAN_OPTIONS", saved->c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    return result;
}

pid_t startInBackground(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& log) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        const int out =
            log.empty() ? null : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace

ProcessResult runWithoutLeakChecks(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& input) {
    return withoutLeakChecks([&] { return runProcess(program, args, input); });
}

pid_t startProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& log, LeakChecks leakChecks) {
    if (leakChecks == LeakChecks::Off)
        return withoutLeakChecks([&] { return startInBackground(program, args, log); });
    return startInBackground(program, args, log);
}

} // namespace quillet::test
