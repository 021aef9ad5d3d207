#pragma once

// A display, a window manager and a visible LibreOffice for the live host's
// tests: Xvfb on a display it picks itself, openbox, and soffice.bin started
// as a person starts it, with a fresh HOME (so its "normal" profile is a
// new one) and listening on a pipe of its own. All are ended by their PIDs.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace quillet::calc::test {

class LiveDisplay {
public:
    // Sets DISPLAY; throws std::runtime_error when Xvfb does not start.
    LiveDisplay();
    ~LiveDisplay();

private:
    pid_t m_xvfb = -1;
    pid_t m_windowManager = -1;
};

class PersonsOffice {
public:
    // HOME and XDG_CONFIG_HOME point under `home`, which must exist, and the
    // office uses the profile there, as a person's does; or, with
    // `profile`, an office of its own beside it with that profile;
    // `arguments` (files to open, say) go on its command line.
    explicit PersonsOffice(const std::filesystem::path& home,
                           const std::filesystem::path& profile = {},
                           const std::vector<std::string>& arguments = {});
    // Ends the office by its PID when it still runs.
    ~PersonsOffice();

    const std::string& pipe() const { return m_pipe; }
    pid_t pid() const { return m_pid; }
    // False once the process has ended (and was reaped).
    bool running();
    // Waits up to `seconds` for the process to end.
    bool waitForEnd(int seconds);

private:
    std::string m_pipe;
    pid_t m_pid = -1;
};

// Quiet settings (no tip of the day) in the profile folder `user`, made
// when missing; what a person changed there before is replaced.
void writeQuietSettings(const std::filesystem::path& user);

// unopkg with `args` on `profile`. It refuses to run as root, so as root it
// runs as nobody, on the profile made nobody's.
quillet::test::ProcessResult unopkg(const std::filesystem::path& profile,
                                    std::vector<std::string> args);

// The processes whose program file lies under `folder` (one deleted while
// it runs too).
std::vector<pid_t> processesUnder(const std::filesystem::path& folder);

} // namespace quillet::calc::test
