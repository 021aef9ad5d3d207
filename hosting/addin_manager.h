#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.h"
#include "host/extensibility.h"
#include "platform/registry/registry.h"

namespace quillet::hosting {

class ComAddIn;

// Load behaviours the host itself acts on.
inline constexpr std::uint32_t kLoadAtStartup = 3; // connected at every start
inline constexpr std::uint32_t kNotLoaded = 2;     // what a user's disconnect leaves

// One COM add-in as registered for the current user.
struct AddInInfo {
    std::u16string progId;
    std::u16string friendlyName;
    std::u16string description;
    std::uint32_t loadBehavior = 0; // 0 when the value is missing or not a number
    bool connected = false;
};

// Finds, loads, connects and disconnects the COM add-ins registered under
// Software\Microsoft\Office\Excel\Addins, for the host application that owns
// it. Every call into an add-in is guarded: a failing HRESULT or an escaping
// exception is reported through the error reporter with the add-in's name and
// the reason, and the host goes on. Add-in modules stay loaded until the
// process ends.
//
// All calls on the host's user-interface thread. An add-in may call back into
// the manager from its handlers; a request about an add-in that is in the
// middle of connecting or disconnecting is refused (returns false) then.
class AddInManager {
public:
    // Must not throw; shows the message to the person using the host.
    using ErrorReporter = std::function<void(const std::u16string& message)>;

    // application is borrowed and must outlive the manager (whoever runs the
    // host owns both; a reference of our own would make a cycle); it is
    // passed to every OnConnection and may be null. The registry is read
    // afresh at every request.
    AddInManager(host::Application* application, ErrorReporter reportError,
                 registry::Registry registry = registry::Registry::openUser());
    // Shuts down first if shutDown() has not run.
    ~AddInManager();
    AddInManager(const AddInManager&) = delete;
    AddInManager& operator=(const AddInManager&) = delete;

    // The registered add-ins sorted by ProgID (without regard to case), plus
    // any still connected whose registration has gone since. A registry that
    // cannot be read is reported and lists nothing.
    std::vector<AddInInfo> addIns() const;
    // ProgIDs compare without regard to case, as registry keys do.
    bool isConnected(std::u16string_view progId) const;

    // The host's start: connects every add-in with load behaviour 3 in
    // ext_cm_Startup, then calls OnStartupComplete on each that connected.
    void startUp();
    // Loads and connects one registered add-in. True when it is connected
    // afterwards (also when it already was); false after a reported failure
    // and, without a report, during or after shut-down.
    bool connect(std::u16string_view progId,
                 host::ext_ConnectMode mode = host::ext_cm_AfterStartup);
    // The person loads an add-in (ticks it in the COM Add-Ins dialog): as
    // connect(), and once it is connected its load behaviour becomes 3 so
    // that the next start loads it too.
    bool connectByUser(std::u16string_view progId);
    // The person unloads an add-in: OnDisconnection(ext_dm_UserClosed), its
    // load behaviour becomes 2 so the next start does not load it. False when
    // it was not connected.
    bool disconnect(std::u16string_view progId);
    // The host ends: OnBeginShutdown on every connected add-in, then
    // OnDisconnection(ext_dm_HostShutdown) on each, in the order they were
    // connected. Load behaviours are left as they are. Nothing connects after.
    void shutDown();

    // For a command about to run: when onAction is "!<ProgID>", makes sure that
    // add-in is connected (ext_cm_AfterStartup) so it can receive the click.
    // True when the action names an add-in that is connected afterwards.
    bool prepareAction(std::u16string_view onAction);

private:
    enum class State { Connecting, Connected, Disconnecting };
    struct Connection {
        std::u16string progId; // as registered
        std::u16string friendlyName;
        std::u16string description;
        std::uint32_t loadBehavior = 0;
        com::ComPtr<ComAddIn> addIn;
        com::ComPtr<host::IDTExtensibility2> object;
        State state = State::Connecting;
    };

    Connection* find(std::u16string_view progId);
    const Connection* find(std::u16string_view progId) const;
    void forget(std::u16string_view progId);
    // Calls one method on a connected add-in; reports whatever it lets escape
    // or a failing HRESULT, and says whether it succeeded.
    bool call(std::u16string_view progId, std::u16string_view method,
              const std::function<com::HRESULT(host::IDTExtensibility2&)>& invoke);
    void report(const std::u16string& message) const;
    // Writes a person's choice for the next start; a registration removed
    // meanwhile is not brought back half-made.
    void saveLoadBehavior(const std::u16string& progId, std::uint32_t value);

    host::Application* m_application;
    ErrorReporter m_reportError;
    registry::Registry m_registry;
    std::vector<Connection> m_connections; // in connection order
    std::vector<void*> m_modules;          // dlopen handles, never closed
    bool m_startedUp = false;
    bool m_shutDown = false;
};

} // namespace quillet::hosting
