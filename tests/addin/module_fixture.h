#pragma once

// Tests of the add-in as a host meets it: the built module, registered by
// its own entry point into a private registry, found and loaded by the
// reference host's loader. Nothing of the add-in's code is linked in; only
// its published interface (`_Connect`) is known here.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "addin/base/connect_interface.h"
#include "host/host.h"
#include "hosting/com_addin.h"
#include "hosting/module_loader.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "platform/toolkit/toolkit.h"
#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "tests/support/config_dir.h"

namespace quillet::addin::moduletest {

using com::ComPtr;
using com::HRESULT;

// Spelled out here rather than borrowed from the add-in, so that a module
// registering or answering the wrong identity fails.
inline constexpr com::CLSID kClsid = com::makeGuid("{4EEAA8EB-43CB-4021-A657-F707A303725D}");
inline constexpr char16_t kProgId[] = u"Quillsheet.Connect";

struct ShownBox {
    std::u16string caption;
    std::u16string text;
};

inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The module's four entry points, looked up in the loaded module.
struct EntryPoints {
    HRESULT (*getClassObject)(const com::CLSID&, const com::IID&, void**) = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
};

inline void* openModule() {
    // Kept loaded: the loader does the same, and the process shares it.
    return dlopen(QUILLET_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

inline EntryPoints entryPoints(void* module) {
    EntryPoints e;
    e.getClassObject =
        reinterpret_cast<decltype(e.getClassObject)>(dlsym(module, "DllGetClassObject"));
    e.canUnloadNow = reinterpret_cast<decltype(e.canUnloadNow)>(dlsym(module, "DllCanUnloadNow"));
    e.registerServer =
        reinterpret_cast<decltype(e.registerServer)>(dlsym(module, "DllRegisterServer"));
    e.unregisterServer =
        reinterpret_cast<decltype(e.unregisterServer)>(dlsym(module, "DllUnregisterServer"));
    return e;
}

// The dialog's window, found as a person finds it: by its name on screen.
inline QWidget* dialogWindow() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("Form1"))
            return w;
    return nullptr;
}

inline int dialogWindowCount() {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("Form1"))
            ++n;
    return n;
}

template <typename T = QWidget> T* dialogControl(const char* name) {
    QWidget* window = dialogWindow();
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// A private configuration directory with the module registered in it, a
// host with one workbook, recorded message boxes, counted random draws.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.emplace();
        toolkit::setMessageBoxHook(
            [this](const std::u16string& caption, const std::u16string& text) {
                boxes.push_back({caption, text});
            });
        toolkit::setRandomSource([this] {
            ++draws;
            return static_cast<float>((draws * 37) % 100) / 100.0f;
        });
        module = openModule();
        ASSERT_NE(module, nullptr) << dlerror();
        entry = entryPoints(module);
        ASSERT_NE(entry.registerServer, nullptr);
        if (registersInSetUp()) {
            ASSERT_EQ(entry.registerServer(), com::S_OK);
        }
        startHost();
    }

    void TearDown() override {
        if (object && connected)
            disconnect();
        object = nullptr;
        stopHost();
        flushDeletes();
        // Every object the module handed out is gone again.
        if (entry.canUnloadNow) {
            EXPECT_EQ(entry.canUnloadNow(), com::S_OK);
        }
        toolkit::setRandomSource({});
        toolkit::setMessageBoxHook({});
        m_config.reset();
    }

    virtual bool registersInSetUp() const { return true; }

    void startHost(bool withWorkbook = true) {
        app =
            sheet::Application::create([this](std::u16string_view m) { reports.emplace_back(m); });
        user.emplace(app);
        if (withWorkbook)
            book = user->newWorkbook();
        addIn = com::make<hosting::ComAddIn>(kProgId, u"Quillet for Excel");
    }
    // The host ends; its command-bar layout stays in the configuration.
    void stopHost() {
        user.reset();
        book = nullptr;
        addIn = nullptr;
        if (app)
            app->closeAll();
        app = nullptr;
    }

    registry::Registry reg() const { return registry::Registry::openUser(); }

    // Made as the host makes it: registry, module, class factory.
    ComPtr<host::IDTExtensibility2> createObject() {
        const hosting::ServerLocation location =
            hosting::locateServer(reg().read(), QString::fromUtf16(kProgId));
        return hosting::createAddInObject(location, m_modules);
    }

    HRESULT connectIn(std::int32_t mode, bool withApplication = true) {
        if (!object)
            object = createObject();
        host::CustomArray custom;
        const HRESULT hr = object->OnConnection(
            withApplication ? static_cast<host::Dispatch*>(app.get()) : nullptr,
            static_cast<host::ext_ConnectMode>(mode), addIn.get(), custom);
        connected = true;
        return hr;
    }
    HRESULT disconnect(host::ext_DisconnectMode mode = host::ext_dm_HostShutdown) {
        host::CustomArray custom;
        const HRESULT hr = object->OnDisconnection(mode, custom);
        connected = false;
        flushDeletes();
        return hr;
    }
    ComPtr<_Connect> connection() const { return object.as<_Connect>(); }

    // The controls on the Format menu carrying the add-in's tag.
    int taggedButtons() {
        const ComPtr<host::CommandBarControls> controls =
            app->CommandBars()->Item(u"Format")->Controls();
        int n = 0;
        for (std::int32_t i = 1; i <= controls->Count(); ++i)
            if (controls->Item(i)->Tag() == u"Quillet")
                ++n;
        return n;
    }
    ComPtr<host::CommandBarControl> taggedButton() {
        return app->CommandBars()->Item(u"Format")->FindControl(u"Quillet");
    }

    QString setting() const {
        return registry::GetSetting(QStringLiteral("Quillet"), QStringLiteral("Settings"),
                                    QStringLiteral("DisplayOnConnect"), QStringLiteral("<absent>"),
                                    reg());
    }
    void storeSetting(const QString& value) const {
        registry::SaveSetting(QStringLiteral("Quillet"), QStringLiteral("Settings"),
                              QStringLiteral("DisplayOnConnect"), value, reg());
    }

    std::optional<quillet::test::ConfigDir> m_config;
    void* module = nullptr;
    EntryPoints entry;
    std::vector<void*> m_modules;
    ComPtr<sheet::Application> app;
    std::optional<sheet::UserActions> user;
    ComPtr<sheet::Workbook> book;
    ComPtr<hosting::ComAddIn> addIn;
    ComPtr<host::IDTExtensibility2> object;
    bool connected = false;
    std::vector<ShownBox> boxes;
    std::vector<std::u16string> reports;
    int draws = 0;
};

} // namespace quillet::addin::moduletest
