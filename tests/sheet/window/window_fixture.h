#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "sheet/window/main_window.h"
#include "tests/support/config_dir.h"

namespace quillet::sheet::test {

using quillet::test::ConfigDir;

// The reference of a cell: u"B" and 7 make "B7". Appended rather than added:
// GCC 12 sees a false overlap in a literal added to a temporary string.
inline std::u16string cellRef(std::u16string_view column, int row) {
    return std::u16string(column).append(sheet::toU16(row));
}

// Records what the host raised, in order.
struct EventLog final : host::ApplicationEvents {
    void SheetActivate(const com::ComPtr<host::Sheet>& sh) override {
        events.push_back(u"SheetActivate " + sh->Name());
    }
    void SheetChange(const com::ComPtr<host::Sheet>&, const com::ComPtr<host::Range>& t) override {
        events.push_back(u"SheetChange " + t->Address(false));
    }
    void SheetSelectionChange(const com::ComPtr<host::Sheet>&,
                              const com::ComPtr<host::Range>& t) override {
        events.push_back(u"SheetSelectionChange " + t->Address(false));
    }
    void WindowActivate(const com::ComPtr<host::Workbook>& wb,
                        const com::ComPtr<host::Window>&) override {
        events.push_back(u"WindowActivate " + wb->Name());
    }
    std::vector<std::u16string> events;
};

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        app = sheet::Application::create();
        window = std::make_unique<MainWindow>(app);
        app->advise(&log);
    }
    void TearDown() override {
        app->unadvise(&log);
        window.reset();
        app->closeAll();
    }

    void show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->refreshNow();
    }
    // A new workbook, shown, with the events of opening it forgotten.
    void openBook() {
        window->user().newWorkbook();
        show();
        log.events.clear();
    }
    com::ComPtr<host::Application> happ() { return app; }
    std::u16string selectionAddress() {
        return happ()->Selection().as<host::Range>()->Address(false);
    }
    std::u16string activeAddress() { return happ()->ActiveCell()->Address(false); }
    com::ComPtr<host::Range> range(std::u16string_view ref) {
        return happ()->ActiveSheet().as<host::Worksheet>()->Range(ref);
    }
    QPoint centreOf(sheet::CellPos cell) { return window->grid()->cellRect(cell).center(); }
    void clickCell(sheet::CellPos cell, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(window->grid()->viewport(), Qt::LeftButton, mods, centreOf(cell));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(window->grid(), k, mods);
    }
    // The menu as a person opens it: filled afresh, so actions taken from an
    // earlier opening are gone.
    QMenu* openMenu(const QString& menu) {
        QMenu* m = window->menu(menu);
        if (m)
            emit m->aboutToShow();
        return m;
    }
    // An action of the menu as it stands (open it first).
    QAction* menuAction(const QString& menu, const QString& text) {
        QMenu* m = window->menu(menu);
        if (!m)
            return nullptr;
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    ConfigDir config;
    com::ComPtr<sheet::Application> app;
    std::unique_ptr<MainWindow> window;
    EventLog log;
};

} // namespace quillet::sheet::test
