#include "hosting/addin_manager.h"

#include "host/error.h"
#include "platform/registry/key_layout.h"
#include "platform/text/qstring.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "hosting/action.h"
#include "hosting/com_addin.h"
#include "hosting/module_loader.h"
#include "hosting/process.h"

namespace quillet::hosting {

namespace {

std::u16string registryProblem(const registry::RegistryError& error) {
    return text::fromQString(error.explanation());
}

const QString kFriendlyName = QStringLiteral("FriendlyName");
const QString kDescription = QStringLiteral("Description");
const QString kLoadBehavior = QStringLiteral("LoadBehavior");

bool sameProgId(std::u16string_view a, std::u16string_view b) {
    return QString::compare(text::toQString(a), text::toQString(b), Qt::CaseInsensitive) == 0;
}

// A value of the wrong type reads as missing: the listing shows what it can,
// and nothing is loaded on the strength of a value we cannot read.
std::u16string textOrEmpty(const registry::Tree& tree, const QString& key, const QString& name) {
    try {
        return text::fromQString(tree.stringValue(key, name).value_or(QString()));
    } catch (const registry::RegistryError&) {
        return {};
    }
}

std::uint32_t dwordOrZero(const registry::Tree& tree, const QString& key, const QString& name) {
    try {
        return tree.dwordValue(key, name).value_or(0);
    } catch (const registry::RegistryError&) {
        return 0;
    }
}

AddInInfo registration(const registry::Tree& tree, const QString& progId) {
    const QString key = registry::addInKey(progId);
    AddInInfo info;
    info.progId = text::fromQString(progId);
    info.friendlyName = textOrEmpty(tree, key, kFriendlyName);
    info.description = textOrEmpty(tree, key, kDescription);
    info.loadBehavior = dwordOrZero(tree, key, kLoadBehavior);
    return info;
}

std::vector<AddInInfo> registrations(const registry::Tree& tree) {
    std::vector<AddInInfo> result;
    for (const QString& progId : tree.subkeys(registry::addInsKey()))
        result.push_back(registration(tree, progId));
    return result;
}

std::optional<AddInInfo> findRegistration(const registry::Tree& tree, std::u16string_view progId) {
    for (const QString& registered : tree.subkeys(registry::addInsKey()))
        if (sameProgId(text::fromQString(registered), progId))
            return registration(tree, registered);
    return std::nullopt;
}

// How a message names an add-in: "Friendly Name" (Prog.Id).
std::u16string displayName(std::u16string_view progId, std::u16string_view friendlyName) {
    if (friendlyName.empty())
        return std::u16string(progId);
    std::u16string name = u"\"";
    name.append(friendlyName).append(u"\" (").append(progId).append(u")");
    return name;
}

// The one boundary with an add-in's code: nothing it lets escape goes on.
// Returns the reason when the call failed.
std::optional<std::u16string> guarded(std::u16string_view method,
                                      const std::function<com::HRESULT()>& invoke) noexcept {
    const std::u16string name(method);
    try {
        const com::HRESULT hr = invoke();
        if (com::FAILED(hr))
            return name + u" failed with HRESULT " + formatHresult(hr);
        return std::nullopt;
    } catch (...) {
        try {
            return name + u" threw an exception: " +
                   host::describeException(std::current_exception(),
                                           u"an exception of unknown type");
        } catch (...) {
            return name + u" threw an exception";
        }
    }
}

} // namespace

AddInManager::AddInManager(host::Application* application, ErrorReporter reportError,
                           registry::Registry registry)
    : m_application(application), m_reportError(std::move(reportError)),
      m_registry(std::move(registry)) {
}

AddInManager::~AddInManager() {
    try {
        shutDown();
    } catch (...) {
        // Only the reporter can throw here, and a destructor has nobody to tell.
    }
}

std::vector<AddInInfo> AddInManager::addIns() const {
    std::vector<AddInInfo> result;
    try {
        result = registrations(m_registry.read());
    } catch (const registry::RegistryError& error) {
        report(u"The add-in registrations could not be read: " + registryProblem(error));
    }
    for (AddInInfo& info : result)
        info.connected = isConnected(info.progId);
    for (const Connection& c : m_connections) {
        if (c.state != State::Connected)
            continue;
        const bool listed = std::any_of(result.begin(), result.end(), [&](const AddInInfo& info) {
            return sameProgId(info.progId, c.progId);
        });
        if (!listed)
            result.push_back({c.progId, c.friendlyName, c.description, c.loadBehavior, true});
    }
    std::stable_sort(result.begin(), result.end(), [](const AddInInfo& a, const AddInInfo& b) {
        return QString::compare(text::toQString(a.progId), text::toQString(b.progId),
                                Qt::CaseInsensitive) < 0;
    });
    return result;
}

bool AddInManager::isConnected(std::u16string_view progId) const {
    const Connection* c = find(progId);
    return c && c->state == State::Connected;
}

void AddInManager::startUp() {
    if (m_startedUp || m_shutDown)
        return;
    m_startedUp = true;
    std::vector<AddInInfo> all;
    try {
        all = registrations(m_registry.read());
    } catch (const registry::RegistryError& error) {
        report(u"The add-in registrations could not be read: " + registryProblem(error));
        return;
    }
    std::vector<std::u16string> connected;
    for (const AddInInfo& info : all) {
        if (info.loadBehavior != kLoadAtStartup || find(info.progId))
            continue;
        if (connect(info.progId, host::ext_cm_Startup))
            connected.push_back(info.progId);
    }
    for (const std::u16string& progId : connected) {
        if (isConnected(progId))
            call(progId, u"OnStartupComplete", [](host::IDTExtensibility2& addIn) {
                host::CustomArray custom;
                return addIn.OnStartupComplete(custom);
            });
    }
}

bool AddInManager::connect(std::u16string_view progId, host::ext_ConnectMode mode) {
    if (m_shutDown)
        return false;
    if (const Connection* c = find(progId))
        return c->state == State::Connected;

    registry::Tree tree;
    try {
        tree = m_registry.read();
    } catch (const registry::RegistryError& error) {
        report(u"The add-in " + std::u16string(progId) +
               u" could not be loaded: the add-in registrations could not be read: " +
               registryProblem(error));
        return false;
    }
    const std::optional<AddInInfo> info = findRegistration(tree, progId);
    if (!info) {
        report(u"The add-in " + std::u16string(progId) +
               u" could not be loaded: it is not registered.");
        return false;
    }
    const std::u16string name = displayName(info->progId, info->friendlyName);

    com::ComPtr<host::IDTExtensibility2> object;
    try {
        object = createAddInObject(locateServer(tree, text::toQString(info->progId)), m_modules);
    } catch (const LoadFailure& failure) {
        report(u"The add-in " + name + u" could not be loaded: " + failure.reason() + u".");
        return false;
    }

    com::ComPtr<ComAddIn> addIn = com::make<ComAddIn>(info->progId, info->friendlyName);
    m_connections.push_back(
        {info->progId, info->friendlyName, info->description, info->loadBehavior, addIn, object});
    const std::optional<std::u16string> failure = guarded(u"OnConnection", [&] {
        host::CustomArray custom;
        return object->OnConnection(m_application, mode, addIn.get(), custom);
    });
    if (failure) {
        forget(info->progId);
        report(u"The add-in " + name + u" could not be connected: " + *failure + u".");
        return false;
    }
    Connection* c = find(info->progId);
    if (!c)
        return false;
    c->state = State::Connected;
    if (m_shutDown) {
        // The host began to end while this add-in was connecting; it must not
        // be left connected behind the shut-down.
        c->state = State::Disconnecting;
        call(info->progId, u"OnDisconnection", [](host::IDTExtensibility2& a) {
            host::CustomArray custom;
            return a.OnDisconnection(host::ext_dm_HostShutdown, custom);
        });
        forget(info->progId);
        return false;
    }
    return true;
}

bool AddInManager::disconnect(std::u16string_view progIdArg) {
    Connection* c = find(progIdArg);
    if (!c || c->state != State::Connected)
        return false;
    c->state = State::Disconnecting;
    const std::u16string progId = c->progId;
    call(progId, u"OnDisconnection", [](host::IDTExtensibility2& addIn) {
        host::CustomArray custom;
        return addIn.OnDisconnection(host::ext_dm_UserClosed, custom);
    });
    forget(progId);
    saveLoadBehavior(progId, kNotLoaded);
    return true;
}

bool AddInManager::connectByUser(std::u16string_view progId) {
    if (!connect(progId))
        return false;
    Connection* c = find(progId);
    if (!c || c->state != State::Connected)
        return false;
    c->loadBehavior = kLoadAtStartup;
    saveLoadBehavior(c->progId, kLoadAtStartup);
    return true;
}

void AddInManager::saveLoadBehavior(const std::u16string& progId, std::uint32_t value) {
    const QString key = registry::addInKey(text::toQString(progId));
    try {
        m_registry.update([&](registry::Tree& tree) {
            if (tree.hasKey(key))
                tree.setDword(key, kLoadBehavior, value);
        });
    } catch (const registry::RegistryError& error) {
        report(u"The load behaviour of the add-in " + progId + u" could not be saved: " +
               text::fromQString(error.message()));
    }
}

void AddInManager::shutDown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    std::vector<std::u16string> order;
    for (const Connection& c : m_connections)
        if (c.state == State::Connected)
            order.push_back(c.progId);
    for (const std::u16string& progId : order) {
        if (isConnected(progId))
            call(progId, u"OnBeginShutdown", [](host::IDTExtensibility2& addIn) {
                host::CustomArray custom;
                return addIn.OnBeginShutdown(custom);
            });
    }
    for (const std::u16string& progId : order) {
        Connection* c = find(progId);
        if (!c || c->state != State::Connected)
            continue;
        c->state = State::Disconnecting;
        call(progId, u"OnDisconnection", [](host::IDTExtensibility2& addIn) {
            host::CustomArray custom;
            return addIn.OnDisconnection(host::ext_dm_HostShutdown, custom);
        });
        forget(progId);
    }
}

bool AddInManager::prepareAction(std::u16string_view onAction) {
    const std::optional<std::u16string> progId = progIdFromAction(onAction);
    return progId && connect(*progId, host::ext_cm_AfterStartup);
}

AddInManager::Connection* AddInManager::find(std::u16string_view progId) {
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [&](const Connection& c) { return sameProgId(c.progId, progId); });
    return it == m_connections.end() ? nullptr : &*it;
}

const AddInManager::Connection* AddInManager::find(std::u16string_view progId) const {
    return const_cast<AddInManager*>(this)->find(progId);
}

void AddInManager::forget(std::u16string_view progId) {
    // Released outside the vector: the add-in's destructor may call back in.
    std::vector<Connection> gone;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (sameProgId(it->progId, progId)) {
            gone.push_back(std::move(*it));
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

bool AddInManager::call(std::u16string_view progId, std::u16string_view method,
                        const std::function<com::HRESULT(host::IDTExtensibility2&)>& invoke) {
    Connection* c = find(progId);
    if (!c || !c->object)
        return false;
    // Our own references: the call may disconnect or forget this add-in.
    const com::ComPtr<host::IDTExtensibility2> object = c->object;
    const std::u16string name = displayName(c->progId, c->friendlyName);
    const std::optional<std::u16string> failure = guarded(method, [&] { return invoke(*object); });
    if (failure)
        report(u"The add-in " + name + u" reported an error: " + *failure + u".");
    return !failure;
}

void AddInManager::report(const std::u16string& message) const {
    if (m_reportError) {
        m_reportError(message);
        return;
    }
    std::fprintf(stderr, "%s\n", forTerminal(message).c_str());
}

} // namespace quillet::hosting
