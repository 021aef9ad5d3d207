#include "calc/calc_live.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFrames.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>

#include "calc/calc_command_bars.h"
#include "calc/events.h"
#include "calc/extension/extension_names.h"
#include "calc/extension_link.h"
#include "calc/frame_interceptor.h"
#include "calc/host_thread.h"
#include "calc/menu.h"
#include "calc/model.h"
#include "host/error.h"
#include "hosting/addin_manager.h"
#include "hosting/input_dispatch.h"
#include "hosting/process.h"
#include "platform/registry/registry.h"
#include "platform/text/qstring.h"

namespace quillet::calc {

namespace {

namespace css = ::com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

constexpr auto kOfficeTimeout = std::chrono::seconds(90);
constexpr int kUsage = 2;

// The X11 window of a Calc frame; 0 when it has none. Throws host::Error.
WId frameWindowOf(calc::Application& app, const Reference<css::frame::XFrame>& frame) {
    return app.call([&]() -> WId {
        const Reference<css::awt::XSystemDependentWindowPeer> peer(frame->getContainerWindow(),
                                                                   UNO_QUERY_THROW);
        // The office does not check the process id: its own windows answer.
        const css::uno::Any handle = peer->getWindowHandle(
            css::uno::Sequence<sal_Int8>(16), css::lang::SystemDependent::SYSTEM_XWINDOW);
        css::awt::SystemDependentXWindow window;
        return (handle >>= window) ? WId(window.WindowHandle) : 0;
    });
}

// The X11 window of the frame a document is shown in; 0 when it has none.
WId frameWindowOf(calc::Workbook& book) {
    return frameWindowOf(*book.app(),
                         book.app()->call([&] { return book.controller()->getFrame(); }));
}

// One quillet-calc per office. The office runs one instance per profile, so
// a lock named after the profile is one per office, whichever pipe reached
// it; the kernel lets go of it when this process ends, however it ends.
std::optional<int> lockOffice(const std::string& profileUrl) {
    std::filesystem::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        folder = runtime;
    } else {
        folder =
            std::filesystem::temp_directory_path() / ("quillet-calc-" + std::to_string(::getuid()));
        ::mkdir(folder.c_str(), 0700);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            throw calc::OfficeError("cannot use " + folder.string() + " for the office lock");
    }
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : profileUrl)
        hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "quillet-calc-%016llx.lock",
                  static_cast<unsigned long long>(hash));
    const std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw calc::OfficeError("cannot make the office lock " + path.string() + ": " +
                                std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

} // namespace

struct LiveSession::Parts {
    calc::HostThread host;
    std::unique_ptr<calc::LiveEvents> events;
    calc::FrameInterceptor interceptor;
    calc::ExtensionLink extension;
    std::unique_ptr<hosting::AddInManager> addIns;
    // Never shown: it only names Calc's window for the add-in's dialog.
    QWidget standIn;
    // Each Calc window the stand-in has named, for the session's life: a
    // dialog set into the stand-in stays transient for one of them, and is
    // known as ours by it, after the stand-in has moved on.
    std::map<WId, QPointer<QWindow>> calcWindows;
    QPointer<QWindow> calcWindow;

    // The active workbook's window, or none.
    void follow(calc::Workbook* book) {
        WId id = 0;
        try {
            if (book)
                id = frameWindowOf(*book);
        } catch (const host::Error&) {
            // A window that went meanwhile: none to stand in for.
        }
        followWindow(id);
    }

    void followWindow(WId id) {
        QWindow* window = nullptr;
        if (id) {
            QPointer<QWindow>& known = calcWindows[id];
            if (!known) {
                known = QWindow::fromWinId(id);
                known->QObject::setParent(&standIn);
            }
            window = known;
        }
        if (calcWindow == window)
            return;
        calcWindow = window;
        standIn.setProperty("foreignWindow", QVariant::fromValue<QObject*>(window));
        // Without a Calc window the dialog must be a window of its own, not a
        // child of a widget nobody sees.
        standIn.setProperty("windowClass",
                            window ? QVariant(QStringLiteral("XLMAIN")) : QVariant());
    }

    bool isCalcWindow(const QWindow* window) const {
        return window && window->QObject::parent() == &standIn;
    }

    // After a click on an entry in the stand-in's window: a dialog shown
    // over another Calc window comes over this one. Qt writes
    // WM_TRANSIENT_FOR only when it maps a window, so the dialog is mapped
    // again; then it is raised and activated, as a dialog that comes up is.
    void bringDialogsOver() {
        if (!calcWindow)
            return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QWindow* handle = top->windowHandle();
            if (!top->isVisible() || !handle || !isCalcWindow(handle->transientParent()))
                continue;
            if (handle->transientParent() != calcWindow) {
                top->hide();
                handle->setTransientParent(calcWindow);
                top->show();
                // Unmapped and mapped again in one turn, the window keeps
                // Qt's GUI focus, so Qt's widgets never hear that it is
                // active again and no widget of it gets the keys.
                if (QGuiApplication::focusWindow() == handle && QApplication::activeWindow() != top)
                    QApplication::setActiveWindow(top);
            }
            top->raise();
            top->activateWindow();
        }
    }
};

LiveSession::LiveSession(std::unique_ptr<calc::LiveOffice> office, Reporter report, Menus menus)
    : m_office(std::move(office)), m_menus(menus) {
    const std::optional<int> lock = lockOffice(m_office->profileUrl());
    if (!lock)
        throw AlreadyAttached("this LibreOffice has a quillet-calc attached already");
    m_lock = *lock;
    m_parts = std::make_unique<Parts>();
    calc::LiveOffice* live = m_office.get();
    m_app = com::make<calc::Application>(live->context(), [live] { return live->connected(); });
    m_parts->standIn.setObjectName(QStringLiteral("CalcWindowStandIn"));
    m_parts->addIns = std::make_unique<hosting::AddInManager>(m_app.get(), std::move(report));

    calc::LiveEvents::Hooks hooks;
    Parts* parts = m_parts.get();
    hooks.windowActivated = [parts](const com::ComPtr<calc::Workbook>& book) {
        parts->follow(book.get());
    };
    hooks.officeEnding = [this] {
        finish();
    };
    hooks.documentClosed = [this] {
        closeWhenNoWindowIsLeft();
    };
    m_parts->events =
        std::make_unique<calc::LiveEvents>(m_app, live->context(), m_parts->host, std::move(hooks));
    // Entries of ours in Calc's menus now were left by a quillet-calc that
    // did not end cleanly: no add-in owns them yet.
    calc::removeOurMenuEntries(live->context());
    if (m_menus == Menus::Ours) {
        m_app->commandBarSet()->installMenus(live->context(), registry::Registry::openUser());
        m_parts->interceptor.interceptFrames(
            live->context(), m_parts->host.poster(),
            [this](const std::u16string& url, const Reference<css::frame::XFrame>& frame) {
                clickFrom(url, frame);
            },
            [](const std::u16string& title) {
                std::fprintf(stderr,
                             "quillet-calc: the Calc window \"%s\" cannot show the Quillet menu "
                             "until LibreOffice is restarted (a quillet-calc that was killed is "
                             "still hooked into it); other windows have it\n",
                             hosting::forTerminal(title).c_str());
            });
    }
    // The office crashed or was killed: nothing more will answer.
    m_office->onGone(
        [poster = m_parts->host.poster(), this] { poster.post([this] { finish(); }); });
    m_parts->events->start();
}

LiveSession::~LiveSession() {
    stop();
    m_parts->host.close();
    m_parts.reset();
    // The adapter's workbooks are the person's documents: never closed.
    m_app->forgetAll();
    m_app = nullptr;
    ::close(m_lock);
}

QWidget* LiveSession::mainWindowStandIn() const {
    return &m_parts->standIn;
}

void LiveSession::open(const std::string& path) {
    const auto book = m_app->openWorkbook(path, true);
    m_parts->follow(book.get());
}

void LiveSession::ensureDocument() {
    if (m_app->activeWorkbook())
        return;
    const auto book = m_app->newWorkbook(true);
    m_parts->follow(book.get());
}

void LiveSession::startUp() {
    m_parts->addIns->startUp();
    if (m_menus == Menus::Extensions && !m_finished) {
        answerExtension();
        // The person may have started LibreOffice on its Start Center.
        if (!m_finished)
            closeWhenNoWindowIsLeft();
    }
}

void LiveSession::clickFrom(const std::u16string& url, const Reference<css::frame::XFrame>& frame) {
    // The add-in's dialog comes up over the window whose menu was used:
    // Calc tells of a window's activation later, on a thread of its own, and
    // not at all for another window of the active document.
    if (frame.is()) {
        try {
            if (const WId window = frameWindowOf(*m_app, frame))
                m_parts->followWindow(window);
        } catch (const host::Error&) {
            // The window closed meanwhile: the stand-in stays as it was.
        }
    }
    click(url);
    m_parts->bringDialogsOver();
}

void LiveSession::click(const std::u16string& url) {
    // As the host does for a command about to run: the add-in that is to
    // hear the click is connected first.
    calc::ButtonCommand command;
    if (calc::parseCommandUrl(url, command))
        m_parts->addIns->prepareAction(command.onAction);
    m_app->commandBarSet()->clickEntry(url);
}

void LiveSession::answerExtension() {
    const std::u16string entry(extension::kMenuCommand,
                               extension::kMenuCommand + std::strlen(extension::kMenuCommand));
    if (!m_app->commandBarSet()->answers(entry)) {
        calc::ExtensionLink::decline(
            m_office->context(),
            u"No Quillet add-in is registered for you, so Format > Quillet has nothing to run. "
            u"Register it with the command\n\n    quillet-regsvr /path/to/libquillet.so\n\n"
            u"and start LibreOffice again.");
        stop();
        return;
    }
    m_parts->extension.answer(
        m_office->context(), m_parts->host.poster(),
        [this](const std::u16string& url, const Reference<css::frame::XFrame>& frame) {
            clickFrom(url, frame);
        });
}

void LiveSession::shutDown() noexcept {
    m_finished = true;
    // Add-ins first: they may still take their entries out of the office;
    // then what is left of ours, then the interceptor (a menu that still
    // showed an entry would ask it for its dispatch).
    m_parts->extension.decline(
        u"Quillet's program beside LibreOffice was stopped, so Format > Quillet cannot run. "
        u"Close every LibreOffice window and start LibreOffice again; Quillet starts with it.");
    m_parts->addIns->shutDown();
    m_app->commandBarSet()->removeMenus();
    m_parts->interceptor.stopIntercepting();
    m_parts->events->stop();
}

void LiveSession::closeWhenNoWindowIsLeft() {
    // An acceptor of ours (the one we started the office with, or the
    // extension's) keeps the office waiting for clients after its last
    // window; the person's own keeps their office: theirs to end.
    if (!m_office->ownAcceptor() && m_menus != Menus::Extensions)
        return;
    if (m_watchingWindows)
        return;
    m_watchingWindows = true;
    // The frame goes a moment after its document, and with the last
    // document closed Calc may show its Start Center, a window without one,
    // which the person closes later: watched until it goes too, or a
    // document opens.
    auto* check = new QTimer(&m_parts->standIn);
    QObject::connect(check, &QTimer::timeout, check, [this, check] {
        bool windows = true;
        bool documents = true;
        try {
            m_app->call([&] {
                const auto desktop = m_office->desktop();
                windows = desktop->getFrames()->getCount() > 0;
                documents = false;
                const auto all = desktop->getComponents()->createEnumeration();
                while (!documents && all->hasMoreElements())
                    documents =
                        Reference<css::frame::XModel>(all->nextElement(), css::uno::UNO_QUERY).is();
            });
        } catch (const host::Error&) {
            // The office is going: its own end is told apart.
        }
        if (windows && !documents && !m_finished)
            return;
        check->deleteLater();
        m_watchingWindows = false;
        if (windows || m_finished)
            return;
        if (m_menus == Menus::Extensions && otherClientsAttached()) {
            // A program of the person's own keeps their office open, as it
            // would without us: we go, it stays theirs.
            finish();
            return;
        }
        // What Calc does with its last window when no client is attached:
        // it ends. The add-ins go first, while the office still answers.
        shutDown();
        try {
            m_office->desktop()->terminate();
        } catch (const css::uno::Exception&) {
            // It went while answering.
        }
        if (m_ended)
            m_ended();
    });
    check->start(250);
}

bool LiveSession::otherClientsAttached() const {
    try {
        return m_app->call([&] {
            return css::bridge::BridgeFactory::create(m_office->context())
                       ->getExistingBridges()
                       .getLength() > 1;
        });
    } catch (const host::Error&) {
        return false;
    }
}

void LiveSession::finish() noexcept {
    if (m_finished)
        return;
    shutDown();
    if (m_ended)
        m_ended();
}

void LiveSession::stop() noexcept {
    if (m_finished)
        return;
    shutDown();
    m_parts->host.close();
    m_app->forgetAll();
    m_office->disconnect();
}

// ---- the program ------------------------------------------------------------

namespace {

constexpr char kLiveUsage[] =
    "Usage: quillet-calc [--connect NAME] [--office PATH] [FILE]...\n"
    "Runs the add-ins registered for the current user (Quillet's Format > Quillet)\n"
    "in your own LibreOffice Calc: starts it with your profile and opens each FILE,\n"
    "or with --connect NAME attaches to a LibreOffice you started with\n"
    "  soffice --accept='pipe,name=NAME;urp;'\n"
    "and stays until that LibreOffice ends. Interrupting it (Ctrl+C) takes the\n"
    "add-ins out again and leaves LibreOffice and your documents open.\n"
    "\n"
    "  --connect NAME        attach to the office listening on the pipe NAME\n"
    "  --extension-pipe NAME as --connect, for Quillet's LibreOffice extension,\n"
    "                        which starts this program on a pipe of its own\n"
    "  --office PATH         the LibreOffice installation (or its program folder)\n"
    "                        to start; also QUILLET_OFFICE\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Exit status: 0 the office ended; 2 usage error, no office, or another\n"
    "quillet-calc is attached to it already.\n"
    "\n";

struct LiveLine {
    std::string connect;
    std::string extensionPipe; // started by our extension, attached to its pipe
    std::vector<std::string> files;
    bool help = false;
    std::string error;
};

LiveLine parseLine(int argc, char** argv) {
    LiveLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            line.help = true;
        } else if (options && a == "--connect") {
            if (i + 1 >= argc) {
                line.error = "option '--connect' needs a value";
                return line;
            }
            line.connect = argv[++i];
        } else if (options && a == "--extension-pipe") {
            if (i + 1 >= argc) {
                line.error = "option '--extension-pipe' needs a value";
                return line;
            }
            line.extensionPipe = argv[++i];
        } else if (options && a.starts_with("--connect=")) {
            line.connect = a.substr(10);
            if (line.connect.empty()) {
                line.error = "option '--connect' needs a value";
                return line;
            }
        } else if (options && a.size() > 1 && a[0] == '-') {
            line.error = "unknown option '" + a + "'";
            return line;
        } else {
            line.files.push_back(a);
        }
    }
    return line;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "quillet-calc: %s\nTry 'quillet-calc --help' for more information.\n",
                 message.c_str());
    return kUsage;
}

// Signals become a byte on a pipe the event loop watches.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signal = 0;

void onSignal(int signal) {
    g_signal = signal;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void report(const std::u16string& message) {
    std::fprintf(stderr, "quillet-calc: %s\n", hosting::forTerminal(message).c_str());
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillet for Calc"),
                                text::toQString(message), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("AddInReport"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

std::string calcLiveUsage() {
    return kLiveUsage;
}

int runCalcLive(int argc, char** argv) {
    const LiveLine line = parseLine(argc, argv);
    if (!line.error.empty())
        return usageError(line.error);
    if (line.help)
        return -1; // the caller prints the whole help
    // Calc's windows are X11 windows; the dialog becomes transient for one.
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    if (std::string(std::getenv("QT_QPA_PLATFORM")) == "xcb" &&
        !(std::getenv("DISPLAY") && *std::getenv("DISPLAY"))) {
        std::fprintf(stderr, "quillet-calc: no X display (DISPLAY is not set)\n");
        return kUsage;
    }

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "quillet-calc: %s\n", std::strerror(errno));
        return kUsage;
    }
    hosting::catchStopSignals(onSignal);

    hosting::HostApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillet-calc"));
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<calc::LiveOffice> office;
    try {
        const auto folder = calc::defaultProgramFolder();
        if (!line.extensionPipe.empty()) {
            // The extension's office started us: once it is gone (a person
            // closed it at once) its pipe never answers.
            const pid_t starter = ::getppid();
            office =
                calc::LiveOffice::attach(folder, line.extensionPipe, kOfficeTimeout, [starter] {
                    if (::getppid() != starter)
                        throw calc::OfficeError("LibreOffice, which started us, has ended");
                });
        } else if (!line.connect.empty())
            office = calc::LiveOffice::attach(folder, line.connect, kOfficeTimeout);
        else
            office = calc::LiveOffice::start(folder, !line.files.empty(), kOfficeTimeout);
    } catch (const calc::OfficeError& e) {
        std::fprintf(stderr, "quillet-calc: LibreOffice could not be reached: %s\n", e.what());
        return kUsage;
    }

    int status = 0;
    try {
        const bool byExtension = !line.extensionPipe.empty();
        LiveSession session(std::move(office), report,
                            byExtension ? LiveSession::Menus::Extensions
                                        : LiveSession::Menus::Ours);
        for (const std::string& file : line.files) {
            try {
                session.open(file);
            } catch (const host::Error& e) {
                std::fprintf(stderr, "quillet-calc: cannot open '%s': %s\n", file.c_str(),
                             hosting::forTerminal(e.description()).c_str());
            }
        }
        // Under the extension the person chose what the office shows.
        if (!byExtension)
            session.ensureDocument();
        session.onEnded([] { QCoreApplication::quit(); });
        QSocketNotifier interrupts(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&interrupts, &QSocketNotifier::activated, &qapp, [&session] {
            char byte;
            while (::read(g_signalPipe[0], &byte, 1) > 0) {
            }
            session.stop();
            QCoreApplication::quit();
        });
        session.startUp();
        if (!session.ended())
            status = QApplication::exec();
    } catch (const host::Error& e) {
        std::fprintf(stderr, "quillet-calc: %s\n", hosting::forTerminal(e.description()).c_str());
        status = kUsage;
    } catch (const AlreadyAttached& e) {
        std::fprintf(stderr, "quillet-calc: %s\n", e.what());
        status = kUsage;
    } catch (const calc::OfficeError& e) {
        std::fprintf(stderr, "quillet-calc: %s\n", e.what());
        status = kUsage;
    }
    if (const int signal = g_signal) {
        // Ended as the signal would have ended us, now that all is undone.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    return status;
}

} // namespace quillet::calc
