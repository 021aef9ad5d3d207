#pragma once

// Drives Form1 through its connection object, both linked from the shared
// library of the add-in code, against the reference host. Nothing is shown
// before the test asks, so a test can arrange the host first.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "addin/connect.h"
#include "dialog/form1.h"
#include "platform/toolkit/toolkit.h"
#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "tests/support/config_dir.h"

namespace quillet::addin::test {

using com::ComPtr;
using dialog::CaseMode;
using dialog::Form1;

struct ShownBox {
    std::u16string caption;
    std::u16string text;
};

inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A person's click: press and release on the control's widget.
inline void click(const toolkit::Control& control) {
    ASSERT_NE(control.widget(), nullptr);
    QTest::mouseClick(control.widget(), Qt::LeftButton);
}

// The fixture's random draws, by number (1 is the first).
inline float drawNumber(int n) {
    return static_cast<float>((n * 37) % 100) / 100.0f;
}

// A fresh configuration directory, a host with one workbook, a connection
// object that knows the host, message boxes recorded instead of shown, and
// a random source that counts its draws.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.emplace();
        toolkit::setMessageBoxHook(
            [this](const std::u16string& caption, const std::u16string& text) {
                boxes.push_back({caption, text});
            });
        toolkit::setRandomSource([this] { return drawNumber(++draws); });
        app = sheet::Application::create();
        user.emplace(app);
        book = user->newWorkbook();
        connect = Connect::create();
        connect->setOfficeApp(ComPtr<host::Dispatch>(app));
    }

    void TearDown() override {
        if (connect) {
            host::CustomArray custom;
            connect->OnDisconnection(host::ext_dm_HostShutdown, custom);
            connect = nullptr;
        }
        flushDeletes();
        user.reset();
        book = nullptr;
        if (app)
            app->closeAll();
        app = nullptr;
        toolkit::setRandomSource({});
        toolkit::setMessageBoxHook({});
        m_config.reset();
    }

    Form1& form1() {
        Form1* form = connect->dialog();
        if (!form)
            throw std::logic_error("no dialog made yet");
        return *form;
    }
    toolkit::Form& form() { return form1().form(); }
    template <typename T = toolkit::Control> T& control(std::u16string_view name) {
        T* found = form().find<T>(name);
        if (!found)
            throw std::logic_error("no such control in the dialog");
        return *found;
    }

    std::optional<quillet::test::ConfigDir> m_config;
    ComPtr<sheet::Application> app;
    std::optional<sheet::UserActions> user;
    ComPtr<sheet::Workbook> book;
    ComPtr<Connect> connect;
    std::vector<ShownBox> boxes;
    int draws = 0;
};

} // namespace quillet::addin::test
