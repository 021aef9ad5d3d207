// A small in-process server for the loader's tests. It records every call
// its objects receive, so a test can read back what the host did, and it can
// be told to fail through QUILLET_FIXTURE_FAIL, a list such as
// "Fixture.A:OnConnection=throw;Fixture.B:OnBeginShutdown=80004005"
// (action: an HRESULT in hex, "throw" for a host::Error, "throwstd" for a
// std::runtime_error, "throwint" for an int).

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/addin.h"
#include "host/application.h"
#include "host/command_bars.h"
#include "host/error.h"
#include "host/extensibility.h"
#include "platform/com/event_ref.h"
#include "platform/com/object.h"
#include "tests/hosting/fixture_ids.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace quillet;
using com::ComPtr;
using com::HRESULT;

std::string g_log;

void record(const std::string& line) {
    g_log += line;
    g_log += '\n';
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// The action configured for this ProgID and method, or empty.
std::string configured(const std::string& progId, const std::string& method) {
    const char* env = std::getenv("QUILLET_FIXTURE_FAIL");
    if (!env)
        return {};
    const std::string key = progId + ":" + method + "=";
    std::string_view all(env);
    while (!all.empty()) {
        const std::size_t end = all.find(';');
        const std::string_view item = all.substr(0, end);
        if (item.starts_with(key))
            return std::string(item.substr(key.size()));
        all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    }
    return {};
}

HRESULT outcome(const std::string& progId, const std::string& method) {
    const std::string action = configured(progId, method);
    if (action.empty())
        return com::S_OK;
    if (action == "throw")
        throw host::Error(host::kFailed,
                          u"fixture refused " + std::u16string(method.begin(), method.end()));
    if (action == "throwstd")
        throw std::runtime_error("fixture broke in " + method);
    if (action == "throwint")
        throw 42;
    return static_cast<HRESULT>(std::stoul(action, nullptr, 16));
}

class Connect;

// Receives the click of the button tagged with the add-in's ProgID, if the
// host has one: proof that the add-in was connected before the click came.
class ButtonSink final : public host::CommandBarButtonEvents {
public:
    explicit ButtonSink(const std::string* progId) : m_progId(progId) {}
    void Click(const ComPtr<host::CommandBarButton>&, bool&) override {
        record("Click " + *m_progId);
    }

private:
    const std::string* m_progId;
};

class Connect final : public com::Object<host::IDTExtensibility2> {
public:
    Connect() : m_sink(&m_progId), m_button(&m_sink) {}
    ~Connect() override { record("released " + m_progId); }

    std::u16string typeName() override { return u"Connect"; }

    HRESULT OnConnection(host::Dispatch* Application, host::ext_ConnectMode ConnectMode,
                         host::Dispatch* AddInInst, host::CustomArray&) override {
        ComPtr<host::AddIn> addIn = ComPtr<host::Dispatch>(AddInInst).as<host::AddIn>();
        m_progId = addIn ? narrow(addIn->ProgId()) : std::string("<no AddIn>");
        record("OnConnection " + m_progId + " mode=" + std::to_string(int(ConnectMode)) +
               " app=" + (Application ? narrow(Application->typeName()) : std::string("null")));
        const HRESULT hr = outcome(m_progId, "OnConnection");
        if (auto app = ComPtr<host::Dispatch>(Application).as<host::Application>()) {
            try {
                const std::u16string tag(m_progId.begin(), m_progId.end());
                auto control = app->CommandBars()->Item(u"Format")->FindControl(tag);
                m_button = control.as<host::CommandBarButton>();
            } catch (const host::Error&) {
                // No such bar or button: nothing to listen to.
            }
        }
        return hr;
    }
    HRESULT OnDisconnection(host::ext_DisconnectMode RemoveMode, host::CustomArray&) override {
        record("OnDisconnection " + m_progId + " mode=" + std::to_string(int(RemoveMode)));
        m_button = nullptr;
        return outcome(m_progId, "OnDisconnection");
    }
    HRESULT OnAddInsUpdate(host::CustomArray&) override {
        record("OnAddInsUpdate " + m_progId);
        return outcome(m_progId, "OnAddInsUpdate");
    }
    HRESULT OnStartupComplete(host::CustomArray&) override {
        record("OnStartupComplete " + m_progId);
        return outcome(m_progId, "OnStartupComplete");
    }
    HRESULT OnBeginShutdown(host::CustomArray&) override {
        record("OnBeginShutdown " + m_progId);
        return outcome(m_progId, "OnBeginShutdown");
    }

private:
    std::string m_progId = "<not connected>";
    ButtonSink m_sink;
    com::EventRef<host::CommandBarButton, ButtonSink> m_button;
};

// Supports nothing a host can connect.
class Plain final : public com::Object<host::Dispatch> {
public:
    std::u16string typeName() override { return u"Plain"; }
};

class Factory final : public com::Object<com::IClassFactory> {
public:
    explicit Factory(const com::CLSID& clsid) : m_clsid(clsid) {}

    HRESULT CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) override {
        if (!object)
            return com::E_POINTER;
        *object = nullptr;
        if (outer)
            return com::CLASS_E_NOAGGREGATION;
        if (m_clsid == fixture::kFailingFactory)
            return com::E_OUTOFMEMORY;
        if (m_clsid == fixture::kThrowingFactory)
            throw std::runtime_error("factory exploded");
        if (m_clsid == fixture::kPlainObject)
            return com::make<Plain>()->QueryInterface(iid, object);
        return com::make<Connect>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return com::S_OK; }

private:
    com::CLSID m_clsid;
};

} // namespace

FIXTURE_EXPORT HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& iid,
                                         void** object) {
    if (!object)
        return com::E_POINTER;
    *object = nullptr;
    if (clsid != fixture::kRecording && clsid != fixture::kFailingFactory &&
        clsid != fixture::kThrowingFactory && clsid != fixture::kPlainObject)
        return com::CLASS_E_CLASSNOTAVAILABLE;
    return com::make<Factory>(clsid)->QueryInterface(iid, object);
}

// Everything recorded since the last clear, one call a line.
FIXTURE_EXPORT const char* quilletFixtureLog() {
    return g_log.c_str();
}

FIXTURE_EXPORT void quilletFixtureClearLog() {
    g_log.clear();
}
