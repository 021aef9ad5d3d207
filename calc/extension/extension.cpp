// The part of Quillet that runs inside the person's office, as an extension:
// small on purpose. It starts our Calc host beside the office when the first
// window shows, and it owns the Format ▸ Quillet entry's dispatch (the entry
// itself is the extension's Addons.xcu, never written into the profile).
// Everything Quillet does happens in our host's process: here a click is
// only handed over, one way, so the office never waits on us.
//
// Three implementations share one state per office process:
//   StartJob    the job on the first visible window: opens a private pipe
//               (the office's Acceptor) and starts our host attached to it;
//   MenuHandler the protocol handler of our command scheme: forwards a
//               click to our host, or says why it cannot;
//   HostLink    what our host calls on the pipe to say it answers clicks
//               now (an XDispatch of its own), or that it will not and why;
//   ListenerRelay what Calc's views and documents call in place of our
//               host's listener: Calc does not catch a listener's failure,
//               and a killed host's listener fails on every call.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/MessageBoxButtons.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XMessageBoxFactory.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/deployment/PackageInformationProvider.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/frame/XTerminateListener.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/lang/XSingleComponentFactory.hpp>
#include <com/sun/star/sheet/XActivationEventListener.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XChangesListener.hpp>
#include <com/sun/star/view/XSelectionChangeListener.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/implbase4.hxx>
#include <cppuhelper/implbase5.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <osl/file.hxx>
#include <rtl/ustrbuf.hxx>

#include "calc/extension/extension_names.h"

extern char** environ;

namespace {

namespace css = ::com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using rtl::OUString;

// The SDK's Sequence has no list constructor outside the office's own build.
template <typename T> Sequence<T> sequence(std::initializer_list<T> items) {
    return Sequence<T>(items.begin(), sal_Int32(items.size()));
}

OUString ascii(const char* text) {
    return OUString::createFromAscii(text);
}

std::string toUtf8(const OUString& text) {
    return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

// What a person reads when the entry cannot reach our host.
constexpr char kNotStarted[] =
    "Quillet could not start its program beside LibreOffice, so Format > Quillet "
    "cannot run.";
constexpr char kRestart[] = "Close every LibreOffice window and start LibreOffice again; "
                            "Quillet starts with it.";

// One per office process.
struct State {
    std::mutex mutex;
    bool started = false;
    Reference<css::uno::XInterface> acceptor; // kept until the office ends
    Reference<css::frame::XDispatch> host;    // our host, while it answers
    OUString why;                             // why it does not, for the person
    pid_t pid = -1;
};

State& state() {
    static State* s = new State; // never destroyed: the office's exit runs no code of ours
    return *s;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::getrandom(buffer.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("no random numbers: ") + std::strerror(errno));
        }
        got += std::size_t(n);
    }
    std::string hex;
    for (const unsigned char b : buffer) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

std::string extensionFolder(const Reference<css::uno::XComponentContext>& context) {
    const OUString url =
        css::deployment::PackageInformationProvider::get(context)->getPackageLocation(
            ascii(quillet::calc::extension::kIdentifier));
    OUString path;
    if (url.isEmpty() ||
        osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None)
        throw std::runtime_error("the extension's folder was not found");
    return toUtf8(path);
}

std::string officeProgramFolder() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    exe[n] = 0;
    std::string path = exe;
    return path.substr(0, path.rfind('/'));
}

void ended(pid_t pid, int status, bool known) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.pid != pid)
        return;
    s.pid = -1;
    s.host.clear();
    if (!s.why.isEmpty())
        return; // it said why itself before it went
    std::string how = "Quillet's program beside LibreOffice has ended";
    if (known && WIFSIGNALED(status))
        how += " (it was stopped by signal " + std::to_string(WTERMSIG(status)) + ")";
    else if (known && WIFEXITED(status))
        how += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    how += ", so Format > Quillet cannot run. ";
    s.why = OUString::fromUtf8(how.c_str()) + ascii(kRestart);
}

// Our host, attached to `pipe`, started without the office waiting for it:
// a thread of ours reaps it and notes how it ended.
void startHost(const std::string& folder, const std::string& pipe) {
    const std::string program = folder + "/bin/quillet-calc";
    // The office unpacks an extension without its files' modes: the program
    // in the person's own copy is made theirs to run again.
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0)
        throw std::runtime_error(program + ": " + std::strerror(errno));
    if ((info.st_mode & S_IXUSR) == 0 && ::chmod(program.c_str(), info.st_mode | S_IXUSR) != 0)
        throw std::runtime_error(program + ": " + std::strerror(errno));
    std::vector<std::string> env;
    const std::string office = officeProgramFolder();
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("LD_LIBRARY_PATH=") || entry.starts_with("QUILLET_OFFICE="))
            continue;
        env.emplace_back(entry);
    }
    // The program's own libraries travel in the extension; the UNO ones must
    // be this office's.
    env.push_back("LD_LIBRARY_PATH=" + office + ":" + folder + "/lib");
    env.push_back("QUILLET_OFFICE=" + office);
    std::vector<std::string> args = {program, std::string("--extension-pipe"), pipe};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of the office's (its sockets, its lock files) goes with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        throw std::runtime_error(program + ": " + std::strerror(failed));
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.pid = pid;
    }
    std::thread([pid] {
        int status = 0;
        pid_t got;
        do
            got = ::waitpid(pid, &status, 0);
        while (got < 0 && errno == EINTR);
        // ECHILD: the office reaps its children itself; ended, how unknown.
        ended(pid, status, got == pid);
    }).detach();
}

// The office ends: what we hold of it goes while it can still be let go.
class Ending : public cppu::WeakImplHelper1<css::frame::XTerminateListener> {
public:
    void SAL_CALL queryTermination(const css::lang::EventObject&) override {}
    void SAL_CALL notifyTermination(const css::lang::EventObject&) override { letGo(); }
    void SAL_CALL disposing(const css::lang::EventObject&) override { letGo(); }

private:
    static void letGo() {
        State& s = state();
        Reference<css::uno::XInterface> acceptor;
        Reference<css::frame::XDispatch> host;
        {
            std::lock_guard lock(s.mutex);
            acceptor = std::move(s.acceptor);
            host = std::move(s.host);
        }
    }
};

// ---- StartJob ---------------------------------------------------------------

class StartJob : public cppu::WeakImplHelper2<css::task::XJob, css::lang::XServiceInfo> {
public:
    explicit StartJob(Reference<css::uno::XComponentContext> context)
        : m_context(std::move(context)) {}

    Any SAL_CALL execute(const Sequence<css::beans::NamedValue>&) override {
        State& s = state();
        {
            std::lock_guard lock(s.mutex);
            if (s.started)
                return {};
            s.started = true;
        }
        try {
            const std::string pipe = "quillet-" + randomHex(16);
            // Without the second argument the acceptor takes no connection.
            const Sequence<Any> arguments = sequence<Any>(
                {Any(OUString::fromUtf8(("pipe,name=" + pipe + ";urp;").c_str())), Any(true)});
            const Reference<css::uno::XInterface> acceptor =
                m_context->getServiceManager()->createInstanceWithArgumentsAndContext(
                    ascii("com.sun.star.office.Acceptor"), arguments, m_context);
            {
                std::lock_guard lock(s.mutex);
                s.acceptor = acceptor;
            }
            css::frame::Desktop::create(m_context)->addTerminateListener(new Ending);
            startHost(extensionFolder(m_context), pipe);
        } catch (const std::exception& e) {
            notStarted(OUString::fromUtf8(e.what()));
        } catch (const css::uno::Exception& e) {
            notStarted(e.Message);
        }
        return {};
    }

    OUString SAL_CALL getImplementationName() override { return name(); }
    sal_Bool SAL_CALL supportsService(const OUString& service) override {
        return cppu::supportsService(this, service);
    }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return services(); }

    static OUString name() { return ascii(quillet::calc::extension::kStartJob); }
    static Sequence<OUString> services() { return sequence({name()}); }

private:
    static void notStarted(const OUString& detail) {
        std::fprintf(stderr, "Quillet: %s\n", toUtf8(detail).c_str());
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.why = ascii(kNotStarted) + " (" + detail + ") " + ascii(kRestart);
    }

    Reference<css::uno::XComponentContext> m_context;
};

// ---- MenuHandler ------------------------------------------------------------

// Shown on the office's main thread, after the dispatch returned. What the
// person reads is the state's reason as it is then (how our host ended is
// known a moment after a call to it failed), else `fallback`.
class ShowWhy : public cppu::WeakImplHelper1<css::awt::XCallback> {
public:
    ShowWhy(Reference<css::uno::XComponentContext> context, Reference<css::frame::XFrame> frame,
            OUString fallback)
        : m_context(std::move(context)), m_frame(std::move(frame)),
          m_fallback(std::move(fallback)) {}

    void SAL_CALL notify(const Any&) override {
        OUString text;
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            text = s.why.isEmpty() ? m_fallback : s.why;
        }
        try {
            const Reference<css::awt::XMessageBoxFactory> factory(
                css::awt::Toolkit::create(m_context), css::uno::UNO_QUERY_THROW);
            Reference<css::awt::XWindowPeer> parent;
            if (m_frame.is())
                parent.set(m_frame->getContainerWindow(), UNO_QUERY);
            const auto box = factory->createMessageBox(parent, css::awt::MessageBoxType_WARNINGBOX,
                                                       css::awt::MessageBoxButtons::BUTTONS_OK,
                                                       ascii("Quillet"), text);
            box->execute();
        } catch (const css::uno::Exception& e) {
            std::fprintf(stderr, "Quillet: %s\n%s\n", toUtf8(text).c_str(),
                         toUtf8(e.Message).c_str());
        }
    }

private:
    Reference<css::uno::XComponentContext> m_context;
    Reference<css::frame::XFrame> m_frame;
    OUString m_fallback;
};

class MenuHandler
    : public cppu::WeakImplHelper4<css::frame::XDispatchProvider, css::frame::XDispatch,
                                   css::lang::XInitialization, css::lang::XServiceInfo> {
public:
    explicit MenuHandler(Reference<css::uno::XComponentContext> context)
        : m_context(std::move(context)) {}

    void SAL_CALL initialize(const Sequence<Any>& arguments) override {
        for (const Any& a : arguments)
            if (a >>= m_frame)
                break;
    }

    Reference<css::frame::XDispatch> SAL_CALL queryDispatch(const css::util::URL& url,
                                                            const OUString&, sal_Int32) override {
        if (url.Complete.startsWith(ascii(quillet::calc::extension::kScheme)))
            return this;
        return {};
    }
    Sequence<Reference<css::frame::XDispatch>> SAL_CALL
    queryDispatches(const Sequence<css::frame::DispatchDescriptor>& requests) override {
        Sequence<Reference<css::frame::XDispatch>> answers(requests.getLength());
        auto* out = answers.getArray();
        for (sal_Int32 i = 0; i < requests.getLength(); ++i)
            out[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName,
                                   requests[i].SearchFlags);
        return answers;
    }

    void SAL_CALL dispatch(const css::util::URL& url,
                           const Sequence<css::beans::PropertyValue>& arguments) override {
        State& s = state();
        Reference<css::frame::XDispatch> host;
        {
            std::lock_guard lock(s.mutex);
            host = s.host;
        }
        OUString fallback =
            ascii("Quillet is still starting; try Format > Quillet again in a moment. If it does "
                  "not come, ") +
            ascii(kRestart);
        if (host.is()) {
            Sequence<css::beans::PropertyValue> forwarded(arguments);
            forwarded.realloc(arguments.getLength() + 1);
            forwarded.getArray()[arguments.getLength()] = css::beans::PropertyValue(
                ascii("Frame"), 0, Any(m_frame), css::beans::PropertyState_DIRECT_VALUE);
            try {
                host->dispatch(url, forwarded); // one way: we never wait for it
                return;
            } catch (const css::uno::RuntimeException&) {
                // Its bridge is gone: killed, or crashed; how it ended is
                // the reaper's to tell.
                std::lock_guard lock(s.mutex);
                if (s.host == host)
                    s.host.clear();
                fallback = ascii("Quillet's program beside LibreOffice stopped answering, so "
                                 "Format > Quillet cannot run. ") +
                           ascii(kRestart);
            }
        }
        css::awt::AsyncCallback::create(m_context)->addCallback(
            new ShowWhy(m_context, m_frame, fallback), Any());
    }
    void SAL_CALL addStatusListener(const Reference<css::frame::XStatusListener>& listener,
                                    const css::util::URL& url) override {
        if (!listener.is())
            return;
        css::frame::FeatureStateEvent event;
        event.FeatureURL = url;
        event.IsEnabled = true; // also when our host is gone: the click says why
        event.Source = static_cast<cppu::OWeakObject*>(this);
        listener->statusChanged(event);
    }
    void SAL_CALL removeStatusListener(const Reference<css::frame::XStatusListener>&,
                                       const css::util::URL&) override {}

    OUString SAL_CALL getImplementationName() override { return name(); }
    sal_Bool SAL_CALL supportsService(const OUString& service) override {
        return cppu::supportsService(this, service);
    }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return services(); }

    static OUString name() { return ascii(quillet::calc::extension::kMenuHandler); }
    static Sequence<OUString> services() {
        return sequence({name(), ascii("com.sun.star.frame.ProtocolHandler")});
    }

private:
    Reference<css::uno::XComponentContext> m_context;
    Reference<css::frame::XFrame> m_frame;
};

// ---- HostLink ---------------------------------------------------------------

class HostLink : public cppu::WeakImplHelper2<css::lang::XInitialization, css::lang::XServiceInfo> {
public:
    // (XDispatch): our host answers clicks from now on.
    // (empty, text): it will not; the text says why, for the person.
    void SAL_CALL initialize(const Sequence<Any>& arguments) override {
        Reference<css::frame::XDispatch> host;
        OUString why;
        if (arguments.getLength() > 0)
            arguments[0] >>= host;
        if (arguments.getLength() > 1)
            arguments[1] >>= why;
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.host = host;
        s.why = host.is() ? OUString() : why;
    }

    OUString SAL_CALL getImplementationName() override { return name(); }
    sal_Bool SAL_CALL supportsService(const OUString& service) override {
        return cppu::supportsService(this, service);
    }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return services(); }

    static OUString name() { return ascii(quillet::calc::extension::kHostLink); }
    static Sequence<OUString> services() { return sequence({name()}); }
};

// ---- ListenerRelay ----------------------------------------------------------

class ListenerRelay
    : public cppu::WeakImplHelper5<
          css::view::XSelectionChangeListener, css::sheet::XActivationEventListener,
          css::util::XChangesListener, css::lang::XInitialization, css::lang::XServiceInfo> {
public:
    // (XInterface): our host's listener, of the same three kinds.
    void SAL_CALL initialize(const Sequence<Any>& arguments) override {
        Reference<css::uno::XInterface> target;
        if (arguments.getLength() > 0)
            arguments[0] >>= target;
        std::lock_guard lock(m_mutex);
        m_selection.set(target, UNO_QUERY);
        m_activation.set(target, UNO_QUERY);
        m_changes.set(target, UNO_QUERY);
    }

    void SAL_CALL selectionChanged(const css::lang::EventObject& event) override {
        pass(&ListenerRelay::m_selection, [&](auto& to) { to->selectionChanged(event); });
    }
    void SAL_CALL activeSpreadsheetChanged(const css::sheet::ActivationEvent& event) override {
        pass(&ListenerRelay::m_activation, [&](auto& to) { to->activeSpreadsheetChanged(event); });
    }
    void SAL_CALL changesOccurred(const css::util::ChangesEvent& event) override {
        pass(&ListenerRelay::m_changes, [&](auto& to) { to->changesOccurred(event); });
    }
    // Our host hears of a view or document going from its own listeners.
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

    OUString SAL_CALL getImplementationName() override { return name(); }
    sal_Bool SAL_CALL supportsService(const OUString& service) override {
        return cppu::supportsService(this, service);
    }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return services(); }

    static OUString name() { return ascii(quillet::calc::extension::kListenerRelay); }
    static Sequence<OUString> services() { return sequence({name()}); }

private:
    template <typename T, typename F> void pass(Reference<T> ListenerRelay::*which, F&& call) {
        Reference<T> to;
        {
            std::lock_guard lock(m_mutex);
            to = this->*which;
        }
        if (!to.is())
            return;
        try {
            call(to);
        } catch (const css::lang::DisposedException&) {
            // Our host is gone (killed, crashed): nobody is left to tell.
            std::lock_guard lock(m_mutex);
            m_selection.clear();
            m_activation.clear();
            m_changes.clear();
        } catch (const css::uno::RuntimeException&) {
            // Our host's listener throws nothing itself: this is the bridge.
        }
    }

    std::mutex m_mutex;
    Reference<css::view::XSelectionChangeListener> m_selection;
    Reference<css::sheet::XActivationEventListener> m_activation;
    Reference<css::util::XChangesListener> m_changes;
};

template <typename T>
Reference<css::uno::XInterface>
    SAL_CALL make(const Reference<css::uno::XComponentContext>& context) {
    if constexpr (std::is_constructible_v<T, Reference<css::uno::XComponentContext>>)
        return static_cast<cppu::OWeakObject*>(new T(context));
    else
        return static_cast<cppu::OWeakObject*>(new T);
}

const cppu::ImplementationEntry kEntries[] = {
    {make<StartJob>, StartJob::name, StartJob::services, cppu::createSingleComponentFactory,
     nullptr, 0},
    {make<MenuHandler>, MenuHandler::name, MenuHandler::services,
     cppu::createSingleComponentFactory, nullptr, 0},
    {make<HostLink>, HostLink::name, HostLink::services, cppu::createSingleComponentFactory,
     nullptr, 0},
    {make<ListenerRelay>, ListenerRelay::name, ListenerRelay::services,
     cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

} // namespace

extern "C" SAL_DLLPUBLIC_EXPORT void*
component_getFactory(const char* implementation, void* serviceManager, void* registryKey) {
    return cppu::component_getFactoryHelper(implementation, serviceManager, registryKey, kEntries);
}
