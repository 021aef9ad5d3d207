/*
 * Drives the real dialog with mouse clicks against a reference spreadsheet host. The fixture wraps
 * the application in a recorder and shows the dialog over that wrapper, so a run's host calls pass
 * through the call log on their way to the cells. Setup made through the user object or the
 * application itself bypasses the log. Message boxes, the clock and the random source are toolkit
 * hooks aimed at objects of the running test, so they are set first and replaced at the end.
 * Actions meant for the middle of a run wait on the Qt event loop until the run yields.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "addin/connect.h"
#include "dialog/form1.h"
#include "host/extensibility.h"
#include "platform/toolkit/toolkit.h"
#include "sheet/model.h"
#include "sheet/user_actions.h"
#include "tests/driver/recording_host.h"
#include "tests/sheet/host_fixture.h"
#include "tests/support/utf.h"

namespace quillet::driver::test {

using dialog::CaseMode;
using dialog::Form1;
using quillet::test::u16;
using quillet::test::u8;

// Draw n of the process's random source is (n % 997 + 1) / 1000, so a
// floored colour tells which three draws made it.
class CountingRandom {
public:
    CountingRandom() {
        // The hook captures this, so the object has to stay at one address for as long as the hook
        // is installed.
        toolkit::setRandomSource(
            [this] { return static_cast<float>(m_taken++ % 997 + 1) / 1000.0f; });
    }
    // A copy would leave the hook counting in the first object, and the copy's destructor would
    // remove a hook that is still wanted.
    CountingRandom(const CountingRandom&) = delete;
    CountingRandom& operator=(const CountingRandom&) = delete;
    ~CountingRandom() { toolkit::setRandomSource({}); }
    std::size_t taken() const { return m_taken; }
    // The colour that draws 3k, 3k+1, 3k+2 give: the k-th colour drawn.
    static toolkit::Colour colour(std::size_t k) {
        // The same formula as the hook, worked out without drawing. Colour 11 uses draws 33, 34
        // and 35, which give 0.034, 0.035 and 0.036 before flooring.
        auto draw = [](std::size_t n) {
            return static_cast<float>(n % 997 + 1) / 1000.0f;
        };
        return toolkit::rgb(toolkit::flooredComponent(draw(3 * k)),
                            toolkit::flooredComponent(draw(3 * k + 1)),
                            toolkit::flooredComponent(draw(3 * k + 2)));
    }

private:
    std::size_t m_taken = 0;
};

// A reference host with one workbook seen through a recording wrapper, and
// the dialog shown by the add-in's connection object over that wrapper, as
// the Format menu button shows it (a top-level window: no host window here).
class DriverTest : public ::testing::Test {
protected:
    // The hooks come before the dialog so that whatever it shows or reads while loading already
    // goes through them. The workbook also exists before Show.
    void SetUp() override {
        toolkit::setMessageBoxHook([this](const std::u16string&, const std::u16string& text) {
            messages.push_back(u8(text));
        });
        // Reads the member at each call, so a test moves the clock by assigning to now, even in
        // the middle of a run.
        toolkit::setTimeOfDaySource([this] { return now; });
        app =
            sheet::Application::create([this](std::u16string_view m) { reports.emplace_back(m); });
        user.emplace(app);
        book = user->newWorkbook();
        log = std::make_shared<CallLog>();
        happ = recordingApplication(app, log);
        connect = addin::Connect::create();
        connect->setOfficeApp(happ);
        connect->Show();
        ASSERT_NE(connect->dialog(), nullptr);
        ASSERT_TRUE(form().loaded());
        QWidget* top = form().outerWindow()->window();
        top->activateWindow();
        // Focus and clicks depend on an active window, so a window that does not become active
        // stops the test here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    void TearDown() override {
        // Closures set by a test may refer to its own locals or members, so the hook goes before
        // anything else is taken down.
        log->onWrite = nullptr;
        host::CustomArray custom;
        connect->OnDisconnection(host::ext_dm_UserClosed, custom);
        connect = nullptr;
        // Widgets given to deleteLater are destroyed here, while the host is still alive, and not
        // during some later test's event processing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        happ = nullptr;
        user.reset();
        app->closeAll();
        app = nullptr;
        toolkit::setMessageBoxHook({});
        toolkit::setTimeOfDaySource({});
    }

    Form1& dialog() { return *connect->dialog(); }
    toolkit::Form& form() { return dialog().form(); }
    // Throws on an unknown name or a wrong type, so a misspelt control fails the test with a
    // message and not with a null dereference.
    template <typename T = toolkit::Control> T& control(std::u16string_view name) {
        T* found = form().find<T>(name);
        if (!found)
            throw std::logic_error("no such control in the dialog");
        return *found;
    }
    toolkit::Label& block(int index) {
        toolkit::Label* found = form().find<toolkit::Label>(u"Label2", index);
        if (!found)
            throw std::logic_error("no such block in the colour bar");
        return *found;
    }
    std::string caption(std::u16string_view name) { return u8(control(name).caption()); }
    std::string text1() { return u8(control<toolkit::TextBox>(u"Text1").text()); }

    // A person's click: press and release on the control's widget.
    void click(std::u16string_view name) {
        QTest::mouseClick(control(name).widget(), Qt::LeftButton);
    }
    void pressOK() { click(u"OKButton"); }
    void chooseMode(CaseMode mode) {
        // Indexed by the value of CaseMode, so this order has to follow the enum's order.
        static constexpr const char16_t* names[] = {u"Option1", u"Option2", u"Option3", u"Option4"};
        click(names[static_cast<int>(mode)]);
    }
    // Runs `action` at the first yield after the n-th cell write from now.
    void duringRun(int n, std::function<void()> action) {
        // The counter is shared because std::function may copy the closure, and the copies have to
        // count together. It starts at zero on each call, and the new hook replaces whatever
        // onWrite held.
        auto seen = std::make_shared<int>(0);
        log->onWrite = [this, n, seen, action = std::move(action)](const std::string&) {
            if (++*seen == n)
                QTimer::singleShot(0, form().window(), action);
        };
    }

    // Cell contents written and read past the recorder.
    void put(std::u16string_view reference, std::u16string_view text) {
        user->activeWorksheet()->Range(reference)->setFormula(text);
    }
    std::string formulaOf(std::u16string_view reference) {
        return u8(user->activeWorksheet()->Range(reference)->Formula());
    }
    bool dialogShown() { return form().visible() && static_cast<bool>(connect->FormDisplayed()); }

    // What a run logs at its start: -4135 is manual calculation. The screen is switched back on as
    // the last step, so it is updating while the cells are converted.
    const std::vector<std::string> kSwitched{"ScreenUpdating=0", "EnableEvents=0",
                                             "Calculation=-4135", "ScreenUpdating=1"};
    // What a normal end logs: -4105 is automatic calculation. The failure path and a closed dialog
    // log different endings.
    const std::vector<std::string> kPutBack{"ScreenUpdating=0", "Calculation=-4105",
                                            "EnableEvents=1", "ScreenUpdating=1"};
    // Takes the first list by value and appends to that copy, so the shared constants stay as they
    // are.
    static std::vector<std::string> joined(std::vector<std::string> a,
                                           const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    sheet::test::ConfigDir config;
    double now = 1000.0;
    ComPtr<sheet::Application> app;
    std::optional<sheet::UserActions> user;
    ComPtr<sheet::Workbook> book;
    std::shared_ptr<CallLog> log;
    ComPtr<host::Application> happ;
    std::vector<std::u16string> reports;
    std::vector<std::string> messages;
    ComPtr<addin::Connect> connect;
};

} // namespace quillet::driver::test
