#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hosting/addin_manager.h"
#include "platform/registry/registry.h"
#include "tests/hosting/fixture_ids.h"
#include "tests/support/config_dir.h"
#include "tests/support/utf.h"

namespace quillet::hosting::test {

using quillet::test::u8;

inline const QString kAddIns = QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins\\");
inline const QString kClasses = QStringLiteral("Software\\Classes\\");
inline const QString kLoadBehavior = QStringLiteral("LoadBehavior");

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

inline QString guidText(const com::CLSID& clsid) {
    return QString::fromStdString(com::formatGuid(clsid));
}

// What the fixture server recorded, one call a line; nothing while the
// module is not loaded. Looked up in the very module the host loaded.
inline std::vector<std::string> fixtureLog() {
    void* module = dlopen(QUILLET_FIXTURE_ADDIN, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return {};
    using LogFunction = const char* (*)();
    const auto log = reinterpret_cast<LogFunction>(dlsym(module, "quilletFixtureLog"));
    std::vector<std::string> lines;
    if (log) {
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    dlclose(module);
    return lines;
}

inline void clearFixtureLog() {
    if (void* module = dlopen(QUILLET_FIXTURE_ADDIN, RTLD_NOW | RTLD_NOLOAD)) {
        using ClearFunction = void (*)();
        if (const auto clear =
                reinterpret_cast<ClearFunction>(dlsym(module, "quilletFixtureClearLog")))
            clear();
        dlclose(module);
    }
}

struct Registration {
    std::string progId;
    std::string friendlyName;
    std::uint32_t loadBehavior = 3;
    com::CLSID clsid = fixture::kRecording;
    QString modulePath = QStringLiteral(QUILLET_FIXTURE_ADDIN);
};

// Every test gets its own configuration directory, so its registry is a
// fresh file, and a fixture log that starts empty.
class AddInManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.emplace();
        unsetenv("QUILLET_FIXTURE_FAIL");
        clearFixtureLog();
    }
    void TearDown() override {
        m_manager.reset();
        unsetenv("QUILLET_FIXTURE_FAIL");
        m_config.reset();
    }

public:
    registry::Registry reg() const { return registry::Registry::openUser(); }

    // Written with the key names spelled out here, not borrowed from the
    // loader, so that a loader looking in the wrong place fails.
    void registerAddIn(const Registration& r) const {
        const QString progId = q(r.progId);
        reg().update([&](registry::Tree& tree) {
            tree.setString(kAddIns + progId, QStringLiteral("FriendlyName"), q(r.friendlyName));
            tree.setString(kAddIns + progId, QStringLiteral("Description"),
                           q(r.friendlyName + " description"));
            tree.setDword(kAddIns + progId, kLoadBehavior, r.loadBehavior);
            tree.setString(kClasses + progId + QStringLiteral("\\CLSID"), QString(),
                           guidText(r.clsid));
            tree.setString(kClasses + QStringLiteral("CLSID\\") + guidText(r.clsid) +
                               QStringLiteral("\\InprocServer32"),
                           QString(), r.modulePath);
        });
    }

    std::optional<std::uint32_t> loadBehavior(const std::string& progId) const {
        return reg().read().dwordValue(kAddIns + q(progId), kLoadBehavior);
    }

    // Made on first use, handing the add-ins `application` (none by default).
    AddInManager& manager(host::Application* application = nullptr) {
        if (!m_manager)
            m_manager = std::make_unique<AddInManager>(
                application,
                [this](const std::u16string& message) { m_errors.push_back(u8(message)); }, reg());
        return *m_manager;
    }
    void endManager() { m_manager.reset(); }

    const std::vector<std::string>& errors() const { return m_errors; }

    std::optional<quillet::test::ConfigDir> m_config;

private:
    std::unique_ptr<AddInManager> m_manager;
    std::vector<std::string> m_errors;
};

} // namespace quillet::hosting::test
