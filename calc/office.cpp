#include "calc/office.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <osl/file.hxx>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/PathSubstitution.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ustring.hxx>

namespace quillet::calc {

namespace fs = std::filesystem;
using css::uno::Reference;

namespace {

// The exit status with which the office asks to be started again. Office and LiveOffice each obey
// it at most three times, then treat it as a failed start.
constexpr int kRestartRequested = 81;

std::string narrow(const rtl::OUString& text) {
    return rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

rtl::OUString wide(const std::string& text) {
    return rtl::OUString(text.data(), sal_Int32(text.size()), RTL_TEXTENCODING_UTF8);
}

// A name nobody else can guess: the pipe is the office's whole door.
std::string uniqueName() {
    // The process id keeps two processes apart and the counter two calls in one process, even on
    // different threads. The first call in process 4711 gives "quillet-4711-1-" followed by two
    // random numbers run together.
    static std::atomic<int> counter{0};
    std::random_device random;
    return "quillet-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(random()) + std::to_string(random());
}

std::string fileUrl(const fs::path& path) {
    rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(wide(path.string()), url) != osl::FileBase::E_None)
        throw OfficeError("cannot name " + path.string() + " as a URL");
    return narrow(url);
}

constexpr char kProfilePrefix[] = "quillet-office-";

fs::path temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp ? fs::path(tmp) : fs::path("/tmp")).lexically_normal();
}

// The folder a private profile of ours is made in, its name by mkdtemp's
// pattern: only such a folder is ever taken for one left by a killed run.
bool hasPrivateProfileName(const fs::path& folder) {
    const std::string name = folder.filename().string();
    const std::size_t prefix = std::strlen(kProfilePrefix);
    return name.size() == prefix + 6 && name.starts_with(kProfilePrefix);
}

// Whether a running process was started on the profile: an office of an
// older quillet-calc, which kept no lock, or one somebody started by hand.
bool someOfficeRunsOn(const fs::path& folder) {
    std::string option;
    try {
        option = "-env:UserInstallation=" + fileUrl(folder);
    } catch (const OfficeError&) {
        return true; // a folder we cannot name is no folder to remove
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(in, argument, '\0'))
            if (argument == option)
                return true;
    }
    return false;
}

// The profile folder's lock, when this call could take it at once: nobody
// runs an office in it. The folder itself is locked, never a file in it,
// so that there is no moment in which a fresh profile exists unlocked but
// for the one between mkdtemp and flock, which makePrivateFolder closes.
int lockIfUnheld(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || someOfficeRunsOn(folder)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A fresh folder, locked for as long as the returned descriptor (and the
// office, which inherits it) stays open. A run that sweeps at that moment
// may take the folder for a stale one between mkdtemp and flock and remove
// it: then the path no longer names the folder locked, and a new one is made.
std::pair<fs::path, int> makePrivateFolder() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = (temporaryFolder() / kProfilePrefix).string() + "XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            throw OfficeError("cannot make a private office profile folder: " +
                              std::string(std::strerror(errno)));
        const fs::path folder(buffer.data());
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat locked {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &locked) == 0 &&
            ::lstat(folder.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino)
            return {folder, fd};
        ::close(fd);
    }
    throw OfficeError("cannot make a private office profile folder: it is removed as it is made");
}

// Profiles of runs that were killed (SIGKILL leaves them, and their office
// dies with the run): ours by name and owner, and locked by nobody.
void removeStaleProfiles() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporaryFolder(), error)) {
        if (!hasPrivateProfileName(entry.path()) || !entry.is_directory(error) ||
            entry.is_symlink(error))
            continue;
        const int fd = lockIfUnheld(entry.path());
        if (fd < 0)
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored); // never follows a link
        ::close(fd);
    }
}

// The signal is tested first because WEXITSTATUS means something only after a normal exit. A
// killed child gives "signal 9", one that returned 1 gives "exit status 1".
std::string describeEnd(int status) {
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit status " + std::to_string(WEXITSTATUS(status));
}

// fork and exec with the standard streams on /dev/null. Only async-signal-
// safe calls in the child: the parent has threads.
// `temporary`, when given, is the child's TMPDIR.
pid_t spawn(const std::string& program, std::vector<std::string> args, bool ownSession,
            int inherited = -1, const fs::path& temporary = {}) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string tmpdir = "TMPDIR=" + temporary.string();
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (temporary.empty() || !std::string_view(*e).starts_with("TMPDIR="))
            envp.push_back(*e);
    if (!temporary.empty())
        envp.push_back(tmpdir.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw OfficeError("cannot start the office: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        if (ownSession) {
            ::setsid();
        } else {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
        }
        // The profile's lock is the office's too: held while it lives.
        if (inherited >= 0)
            ::fcntl(inherited, F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

bool isUnheldPrivateProfile(const fs::path& folder) {
    if (!hasPrivateProfileName(folder))
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT;
    const int fd = lockIfUnheld(folder);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

fs::path programFolderOf(const fs::path& path) {
    // Takes the program folder itself or the installation folder above it: for "/opt/office" it
    // tries "/opt/office/soffice.bin", then "/opt/office/program/soffice.bin".
    for (const fs::path& candidate : {path, path / "program"})
        if (::access((candidate / "soffice.bin").c_str(), X_OK) == 0)
            return fs::absolute(candidate).lexically_normal();
    throw OfficeError("no LibreOffice at " + path.string() +
                      " (neither it nor its program folder holds soffice.bin)");
}

fs::path defaultProgramFolder() {
    // A folder named in the environment wins over the built-in one. If it holds no office this
    // throws and does not fall back.
    if (const char* chosen = std::getenv("QUILLET_OFFICE"); chosen && *chosen)
        return programFolderOf(chosen);
    return programFolderOf(QUILLET_OFFICE_PROGRAM_DIR);
}

Reference<css::uno::XComponentContext> localContext(const fs::path& programFolder) {
    static std::mutex mutex;
    static Reference<css::uno::XComponentContext> context;
    std::lock_guard lock(mutex);
    if (context.is())
        return context;
    // UNO writes its pipe with plain send(): once an office has died, the
    // next call would end this process with SIGPIPE instead of failing as
    // disconnected, which is what every caller here is ready for.
    std::signal(SIGPIPE, SIG_IGN);
    // Bootstrapping without it dereferences a null pointer inside cppu.
    const std::string bootstrap =
        "vnd.sun.star.pathname:" + (programFolder / "fundamentalrc").string();
    ::setenv("URE_BOOTSTRAP", bootstrap.c_str(), 1);
    try {
        context = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& e) {
        throw OfficeError("the UNO runtime could not start: " + narrow(e.Message));
    }
    if (!context.is())
        throw OfficeError("the UNO runtime could not start");
    return context;
}

Office::Office(fs::path programFolder, std::chrono::milliseconds timeout)
    : m_programFolder(programFolderOf(programFolder)) {
    removeStaleProfiles();
    std::tie(m_profile, m_profileLock) = makePrivateFolder();
    // The office's own temporary files (a killed office leaves them) go
    // with its profile.
    ::mkdir((m_profile / "tmp").c_str(), 0700);
    m_pipeName = uniqueName();
    try {
        launch();
        connect(timeout);
    } catch (...) {
        stop();
        throw;
    }
}

Office::~Office() {
    stop();
}

void Office::launch() {
    const std::string program = (m_programFolder / "soffice.bin").string();
    m_pid = spawn(program,
                  {
                      program,
                      "--headless",
                      "--invisible",
                      "--norestore",
                      "--nologo",
                      "--nodefault",
                      "--nolockcheck",
                      "-env:UserInstallation=" + fileUrl(m_profile),
                      "--accept=pipe,name=" + m_pipeName + ";urp;",
                  },
                  false, m_profileLock, m_profile / "tmp");
}

void Office::connect(std::chrono::milliseconds timeout) {
    const Reference<css::uno::XComponentContext> local = localContext(m_programFolder);
    const Reference<css::bridge::XUnoUrlResolver> resolver =
        css::bridge::UnoUrlResolver::create(local);
    const rtl::OUString url =
        wide("uno:pipe,name=" + m_pipeName + ";urp;StarOffice.ComponentContext");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int restarts = 0;
    for (;;) {
        try {
            m_context.set(resolver->resolve(url), css::uno::UNO_QUERY_THROW);
            return;
        } catch (const css::connection::NoConnectException&) {
            // Not listening yet.
        } catch (const css::lang::DisposedException&) {
            // Dropped before its first answer, as LiveOffice::connect says.
        } catch (const css::uno::Exception& e) {
            throw OfficeError("the office could not be reached: " + narrow(e.Message));
        }
        if (!running()) {
            // A fresh profile makes the office set itself up and ask to be
            // started again, as its own launcher would.
            if (WIFEXITED(m_status) && WEXITSTATUS(m_status) == kRestartRequested &&
                restarts++ < 3) {
                launch();
                continue;
            }
            throw OfficeError("the office ended while starting (" + describeEnd(m_status) + ")");
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw OfficeError("the office did not answer within " +
                              std::to_string(timeout.count() / 1000) + " seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Not a plain query: it reaps a child that has ended and forgets its pid, so that no later signal
// can hit another process given the same number.
bool Office::running() {
    if (m_pid <= 0)
        return false;
    // WNOHANG makes this return 0 at once while the child lives. ECHILD means there is no such
    // child left to wait for, which counts as ended too.
    const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid || (done < 0 && errno == ECHILD)) {
        m_pid = -1;
        return false;
    }
    return true;
}

Reference<css::frame::XDesktop2> Office::desktop() const {
    return css::frame::Desktop::create(m_context);
}

void Office::stop() noexcept {
    if (running()) {
        // Asked first, so it leaves nothing half-written; then told.
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }
    m_context.clear();
    if (!m_profile.empty()) {
        std::error_code ignored;
        fs::remove_all(m_profile, ignored);
        m_profile.clear();
    }
    if (m_profileLock >= 0) {
        ::close(m_profileLock);
        m_profileLock = -1;
    }
}

// The bridge and the one who wants to hear of its end.
struct LiveOffice::Bridge {
    class Listener : public cppu::WeakImplHelper1<css::lang::XEventListener> {
    public:
        // The pointer is weak because the bridge component holds the listener and Bridge holds the
        // component; a strong one would close a circle that keeps all three alive.
        explicit Listener(std::weak_ptr<Bridge> bridge) : m_bridge(std::move(bridge)) {}
        void SAL_CALL disposing(const css::lang::EventObject&) override {
            if (auto bridge = m_bridge.lock())
                bridge->ended();
        }

    private:
        std::weak_ptr<Bridge> m_bridge;
    };

    // Acts once: the first call clears alive, and later ones return. The callback is moved out
    // under the lock but run after it, so it may itself call connected() without a deadlock.
    void ended() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            if (!alive)
                return;
            alive = false;
            call = std::move(gone);
        }
        if (call)
            call();
    }

    std::mutex mutex;
    bool alive = true;
    std::function<void()> gone;
    Reference<css::lang::XComponent> component;
};

std::unique_ptr<LiveOffice> LiveOffice::start(const fs::path& programFolder, bool withDocuments,
                                              std::chrono::milliseconds timeout) {
    std::unique_ptr<LiveOffice> office(new LiveOffice());
    office->m_programFolder = programFolderOf(programFolder);
    const std::string program = (office->m_programFolder / "soffice.bin").string();
    const std::string pipe = uniqueName();
    std::vector<std::string> args = {program, "--accept=pipe,name=" + pipe + ";urp;"};
    if (!withDocuments)
        args.push_back("--calc");
    else
        args.push_back("--nodefault");
    // args is passed by copy, so the same arguments, pipe name included, serve again for a
    // restart.
    office->m_pid = spawn(program, args, true);
    office->m_ownAcceptor = true;
    int restarts = 0;
    // Runs after each failed attempt to connect. Returning lets the wait go on; throwing ends it.
    office->connect(pipe, timeout, [&] {
        if (office->m_pid <= 0)
            return; // handed over to a running office, or restarted below
        int status = 0;
        if (::waitpid(office->m_pid, &status, WNOHANG) != office->m_pid)
            return;
        office->m_pid = -1;
        // Not a failure: connect() keeps trying the same pipe name until the deadline, now with no
        // child to watch.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return; // an office with this profile runs already and took the request
        if (WIFEXITED(status) && WEXITSTATUS(status) == kRestartRequested && restarts++ < 3) {
            office->m_pid = spawn(program, args, true);
            return;
        }
        throw OfficeError("the office ended while starting (" + describeEnd(status) + ")");
    });
    return office;
}

std::unique_ptr<LiveOffice> LiveOffice::attach(const fs::path& programFolder,
                                               const std::string& pipeName,
                                               std::chrono::milliseconds timeout,
                                               const std::function<void()>& whileWaiting) {
    std::unique_ptr<LiveOffice> office(new LiveOffice());
    office->m_programFolder = programFolderOf(programFolder);
    office->connect(pipeName, timeout, whileWaiting);
    return office;
}

void LiveOffice::connect(const std::string& pipeName, std::chrono::milliseconds timeout,
                         const std::function<void()>& whileWaiting) {
    const Reference<css::uno::XComponentContext> local = localContext(m_programFolder);
    const auto connector = css::connection::Connector::create(local);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int dropped = 0;
    for (;;) {
        try {
            const Reference<css::connection::XConnection> connection =
                connector->connect(wide("pipe,name=" + pipeName));
            attachBridge(local, connection);
            return;
        } catch (const css::connection::NoConnectException&) {
            // Not listening (yet).
        } catch (const css::lang::DisposedException&) {
            // The office sometimes drops a connection it has just accepted,
            // before it answers the first call (seen while it starts and
            // while other clients come and go). Nothing was asked of it yet,
            // so asking again on a fresh connection is safe.
            disconnect();
            ++dropped;
        } catch (const css::uno::Exception& e) {
            throw OfficeError("the office could not be reached: " + narrow(e.Message));
        }
        whileWaiting();
        if (std::chrono::steady_clock::now() > deadline) {
            std::string message = "no office answered on the pipe '";
            message.append(pipeName).append("' within ");
            message.append(std::to_string(timeout.count() / 1000)).append(" seconds");
            if (dropped)
                message.append(" (it dropped ")
                    .append(std::to_string(dropped))
                    .append(" connection(s) before answering)");
            throw OfficeError(message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void LiveOffice::attachBridge(const Reference<css::uno::XComponentContext>& local,
                              const Reference<css::connection::XConnection>& connection) {
    const Reference<css::bridge::XBridge> bridge =
        css::bridge::BridgeFactory::create(local)->createBridge(rtl::OUString(), "urp", connection,
                                                                nullptr);
    m_bridge = std::make_shared<Bridge>();
    m_bridge->component.set(bridge, css::uno::UNO_QUERY_THROW);
    m_bridge->component->addEventListener(new Bridge::Listener(m_bridge));
    m_context.set(bridge->getInstance("StarOffice.ComponentContext"), css::uno::UNO_QUERY_THROW);
}

LiveOffice::~LiveOffice() {
    disconnect();
}

Reference<css::frame::XDesktop2> LiveOffice::desktop() const {
    return css::frame::Desktop::create(m_context);
}

// Answers from what the listener has heard, without a call to the office. False before connect()
// has made the bridge and after disconnect().
bool LiveOffice::connected() const {
    if (!m_bridge)
        return false;
    std::lock_guard lock(m_bridge->mutex);
    return m_bridge->alive;
}

// Replaces any earlier callback, under the lock with which ended() takes it out. Needs the bridge
// that connect() makes.
void LiveOffice::onGone(std::function<void()> gone) {
    std::lock_guard lock(m_bridge->mutex);
    m_bridge->gone = std::move(gone);
}

std::string LiveOffice::profileUrl() const {
    try {
        return narrow(
            css::util::PathSubstitution::create(m_context)->getSubstituteVariableValue("$(user)"));
    } catch (const css::uno::Exception& e) {
        throw OfficeError("the office does not say its profile: " + narrow(e.Message));
    }
}

// Reaps the child if it has ended, so the answer is its pid while it runs and -1 afterwards.
pid_t LiveOffice::startedPid() {
    if (m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD))
            m_pid = -1;
    }
    return m_pid;
}

void LiveOffice::disconnect() noexcept {
    if (!m_bridge)
        return;
    Reference<css::lang::XComponent> component;
    {
        std::lock_guard lock(m_bridge->mutex);
        // Dropped first, so that our own dispose() below is not told to the owner as the office
        // going away.
        m_bridge->gone = nullptr;
        component = m_bridge->component;
    }
    // The context is let go while the bridge still stands. The lock is released by now, because
    // dispose() leads to ended(), which takes the same mutex.
    m_context.clear();
    try {
        if (component.is())
            component->dispose();
    } catch (...) {
        // Gone already.
    }
    m_bridge.reset();
}

} // namespace quillet::calc
