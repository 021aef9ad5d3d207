// The module's four entry points. Nothing thrown inside leaves them.

#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include <QFile>

#include "addin/base/module_objects.h"
#include "addin/connect.h"
#include "addin/registration.h"

#define QUILLET_ENTRY_POINT extern "C" __attribute__((visibility("default")))

namespace quillet::addin {

namespace {

// Any object of the module tells dladdr which file the module is.
const char g_inTheModule = 0;

// One class object serves every instance; it lives as long as the module,
// so its own references are not counted.
class ConnectFactory final : public com::IClassFactory {
public:
    com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object)
            return com::E_POINTER;
        if (iid == com::IUnknown::iid || iid == com::IClassFactory::iid) {
            *object = static_cast<com::IClassFactory*>(this);
            return com::S_OK;
        }
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

    com::HRESULT CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) override {
        if (!object)
            return com::E_POINTER;
        *object = nullptr;
        if (outer)
            return com::CLASS_E_NOAGGREGATION;
        try {
            const ComPtr<Connect> made = Connect::create();
            return made->QueryInterface(iid, object);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        } catch (...) {
            return com::E_FAIL;
        }
    }
    com::HRESULT LockServer(bool lock) override {
        lockModule(lock);
        return com::S_OK;
    }
};

ConnectFactory g_connectFactory;

struct ClassEntry {
    const com::CLSID& clsid;
    com::IClassFactory& factory;
};

const std::array<ClassEntry, 1> kClasses{{{kConnectClsid, g_connectFactory}}};

// Where this module was loaded from, with every link resolved.
QString modulePath() {
    Dl_info info{};
    if (!dladdr(&g_inTheModule, &info) || !info.dli_fname)
        throw std::runtime_error("the module cannot find its own file");
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr),
                                                         &std::free);
    if (!resolved)
        throw std::runtime_error("the module's own path does not resolve");
    return QFile::decodeName(resolved.get());
}

} // namespace

} // namespace quillet::addin

using namespace quillet;

QUILLET_ENTRY_POINT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& iid,
                                                   void** object) {
    if (!object)
        return com::E_POINTER;
    *object = nullptr;
    for (const addin::ClassEntry& entry : addin::kClasses)
        if (entry.clsid == clsid)
            return entry.factory.QueryInterface(iid, object);
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

QUILLET_ENTRY_POINT com::HRESULT DllCanUnloadNow() {
    return addin::liveModuleObjects() == 0 && addin::moduleLocks() == 0 ? com::S_OK : com::S_FALSE;
}

QUILLET_ENTRY_POINT com::HRESULT DllRegisterServer() {
    try {
        addin::registerServer(registry::Registry::openUser(), addin::modulePath());
        return com::S_OK;
    } catch (...) {
        return com::SELFREG_E_CLASS;
    }
}

QUILLET_ENTRY_POINT com::HRESULT DllUnregisterServer() {
    try {
        addin::unregisterServer(registry::Registry::openUser());
        return com::S_OK;
    } catch (...) {
        return com::SELFREG_E_CLASS;
    }
}
