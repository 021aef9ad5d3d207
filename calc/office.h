#pragma once

// A private LibreOffice process and the UNO connection to it. The office is
// soffice.bin itself (not the soffice script, whose oosplash would be the
// child we know), headless, with a profile of its own in a temporary folder,
// listening on a pipe only we know the name of. It dies with this process
// and is ended by its PID; its profile is removed. The profile is locked
// (flock) by this process and the office while the office lives; a profile
// that nobody locks was left by a killed run and is removed at the next start.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace quillet::calc {

namespace css = ::com::sun::star;

// Starting or reaching the office failed; what() says why, for a person.
class OfficeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The office's program folder this build was made for, or the one named by
// QUILLET_OFFICE (a program folder or an installation holding program/).
std::filesystem::path defaultProgramFolder();

// The program folder of the installation at `path` (itself, or its
// program/ folder); throws OfficeError when neither holds soffice.bin.
std::filesystem::path programFolderOf(const std::filesystem::path& path);

class Office {
public:
    // Starts the office and waits until it answers on its pipe. Throws
    // OfficeError when it cannot be started, ends while starting, or does not
    // answer within `timeout`.
    explicit Office(std::filesystem::path programFolder = defaultProgramFolder(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Ends the office by its PID (it is asked first) and removes its profile.
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    pid_t pid() const { return m_pid; }
    // False once the office process has ended, for whatever reason.
    bool running();
    const std::filesystem::path& programFolder() const { return m_programFolder; }
    // The private profile folder the office runs in (removed when it ends).
    const std::filesystem::path& profile() const { return m_profile; }
    // The office's own component context, across the pipe.
    const css::uno::Reference<css::uno::XComponentContext>& context() const { return m_context; }
    css::uno::Reference<css::frame::XDesktop2> desktop() const;
    // Ends the office now; later calls through its objects fail.
    void stop() noexcept;

private:
    void launch();
    void connect(std::chrono::milliseconds timeout);

    std::filesystem::path m_programFolder;
    std::filesystem::path m_profile;
    int m_profileLock = -1; // an flock on m_profile, shared with the office
    std::string m_pipeName;
    pid_t m_pid = -1;
    int m_status = 0;
    css::uno::Reference<css::uno::XComponentContext> m_context;
};

// The person's own office, which this process never ends: either started
// here, visible and with the person's normal profile (an office already
// running with that profile takes the request over, as it does for its own
// launcher), or one the person started with --accept=pipe,name=NAME;urp;.
// The connection is a bridge of our own, so that its end (the office closed
// or gone) is heard.
class LiveOffice {
public:
    // Starts soffice.bin in a session of its own (a Ctrl+C meant for us
    // must not end it), opening an empty spreadsheet unless `withDocuments`,
    // and waits until it answers. Throws OfficeError.
    static std::unique_ptr<LiveOffice> start(const std::filesystem::path& programFolder,
                                             bool withDocuments, std::chrono::milliseconds timeout);
    // Throws OfficeError when nothing answers on the pipe; `whileWaiting`
    // runs between tries, and may throw OfficeError to give up sooner.
    static std::unique_ptr<LiveOffice> attach(
        const std::filesystem::path& programFolder, const std::string& pipeName,
        std::chrono::milliseconds timeout, const std::function<void()>& whileWaiting = [] {});
    // Lets go of the connection only; the office goes on.
    ~LiveOffice();
    LiveOffice(const LiveOffice&) = delete;
    LiveOffice& operator=(const LiveOffice&) = delete;

    const css::uno::Reference<css::uno::XComponentContext>& context() const { return m_context; }
    css::uno::Reference<css::frame::XDesktop2> desktop() const;
    // False once the connection has ended, for whatever reason.
    bool connected() const;
    // Called once, on a UNO thread, when the connection ends; not after
    // disconnect() or destruction.
    void onGone(std::function<void()> gone);
    // The office's user profile (its URL): one office runs per profile, so
    // this names the office whichever pipe reaches it.
    std::string profileUrl() const;
    // The office process when it was started here and still runs, else -1.
    pid_t startedPid();
    // Whether the pipe is ours (start(), also when a running office took
    // the request): the office would end with its last window but for our
    // acceptor, which keeps it waiting for clients.
    bool ownAcceptor() const { return m_ownAcceptor; }
    // Ends the connection (listeners registered through it go with it).
    void disconnect() noexcept;

    struct Bridge;

private:
    LiveOffice() = default;
    void connect(const std::string& pipeName, std::chrono::milliseconds timeout,
                 const std::function<void()>& whileWaiting);
    void attachBridge(const css::uno::Reference<css::uno::XComponentContext>& local,
                      const css::uno::Reference<css::connection::XConnection>& connection);

    std::filesystem::path m_programFolder;
    std::shared_ptr<Bridge> m_bridge;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    pid_t m_pid = -1;
    bool m_ownAcceptor = false;
};

// Whether `folder` is (or was) the private profile of an Office of ours
// (by its name) that no office uses any more: missing, or not locked by any
// process. Offices of ours keep a lock on their profile while they live.
bool isUnheldPrivateProfile(const std::filesystem::path& folder);

// The UNO context of this process, bootstrapped once from the office's
// fundamentalrc. Throws OfficeError when bootstrapping fails.
css::uno::Reference<css::uno::XComponentContext>
localContext(const std::filesystem::path& programFolder);

} // namespace quillet::calc
