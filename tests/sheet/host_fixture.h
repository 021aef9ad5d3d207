/*
 * Starts a host application for each test and takes it down afterwards. SetUp calls start() and
 * opens a workbook; TearDown calls stop(). Both can also be called within a test to restart the
 * host, with the same configuration folder and the reports collected so far.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "tests/support/config_dir.h"
#include "tests/support/utf.h"

namespace quillet::sheet::test {

using quillet::test::ConfigDir;

// A host with one new workbook open, its error reports collected.
class HostTest : public testing::Test {
protected:
    void SetUp() override {
        start();
        book = user->newWorkbook();
    }
    void TearDown() override { stop(); }

    void start() {
        // The callback keeps a pointer to this fixture, so the application must not report after
        // the fixture is gone.
        app = Application::create([this](std::u16string_view m) { reports.emplace_back(m); });
        happ = app;
        user.emplace(app);
    }
    void stop() {
        // The actions were built on the application, so they go first; closing needs the
        // application still held. The check lets TearDown follow a test that has already stopped
        // the host.
        user.reset();
        if (app)
            app->closeAll();
        happ = nullptr;
        app = nullptr;
    }

    ComPtr<host::Worksheet> activeWorksheet() { return happ->ActiveSheet().as<host::Worksheet>(); }
    ComPtr<host::Range> range(std::u16string_view reference) {
        return activeWorksheet()->Range(reference);
    }
    ComPtr<host::Range> selectionRange() { return happ->Selection().as<host::Range>(); }

    // Declared before the application, so it is created earlier and destroyed later.
    ConfigDir config;
    ComPtr<Application> app;
    ComPtr<host::Application> happ; // the add-in's view
    std::optional<UserActions> user;
    ComPtr<Workbook> book;
    std::vector<std::u16string> reports;
};

// Runs f and returns the host error number it threw (0 when it did not throw).
template <typename F> std::int32_t errorNumber(F&& f, std::u16string* description = nullptr) {
    try {
        f();
    } catch (const host::Error& e) {
        if (description)
            *description = e.description();
        return e.number();
    }
    return 0;
}

} // namespace quillet::sheet::test
