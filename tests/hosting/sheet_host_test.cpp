#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosting/addin_manager.h"
#include "sheet/model.h"
#include "sheet/sheet_command_bars.h"
#include "sheet/user_actions.h"
#include "tests/hosting/loader_fixture.h"

namespace quillet::hosting::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ClickRecorder final : public host::CommandBarButtonEvents {
public:
    void Click(const com::ComPtr<host::CommandBarButton>& Ctrl, bool&) override {
        clicks.push_back(u8(Ctrl->Tag()));
    }
    std::vector<std::string> clicks;
};

// The loader inside the reference host: the application's reporter gets the
// messages and its command bars' clicks reach the loader first.
class SheetHostTest : public AddInManagerTest {
protected:
    void SetUp() override {
        AddInManagerTest::SetUp();
        m_app = sheet::Application::create(
            [this](std::u16string_view message) { m_hostErrors.push_back(u8(message)); });
        // Wired as the host's window wires it.
        m_manager = std::make_unique<AddInManager>(
            m_app.get(), [app = m_app.get()](const std::u16string& m) { app->reportError(m); },
            reg());
        m_app->setAddInHook([this](const std::u16string& progId) { m_manager->connect(progId); });
    }
    void TearDown() override {
        if (m_button)
            m_button->unadvise(&m_recorder);
        m_button = nullptr;
        m_app->setAddInHook({});
        m_manager.reset();
        m_app = nullptr;
        AddInManagerTest::TearDown();
    }

    // A Format-menu button whose action names the add-in, tagged with its
    // ProgID so the fixture finds it and listens to it when connected.
    com::ComPtr<host::CommandBarButton> addInButton(const std::u16string& progId) {
        auto control =
            m_app->CommandBars()->Item(u"Format")->Controls()->Add(host::msoControlButton);
        control->setTag(progId);
        control->setOnAction(u"!<" + progId + u">");
        m_button = control.as<host::CommandBarButton>();
        m_button->advise(&m_recorder);
        return m_button;
    }
    void click(const com::ComPtr<host::CommandBarButton>& button) {
        sheet::UserActions(m_app).click(button);
    }

    com::ComPtr<sheet::Application> m_app;
    std::unique_ptr<AddInManager> m_manager;
    std::vector<std::string> m_hostErrors;
    ClickRecorder m_recorder;
    com::ComPtr<host::CommandBarButton> m_button;
};

TEST_F(SheetHostTest, StartUpHandsTheAddInTheApplicationAndItsAddInObject) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    m_manager->startUp();
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.A mode=1 app=Application",
                                          "OnStartupComplete Fixture.A"));
    EXPECT_THAT(m_hostErrors, IsEmpty());
}

TEST_F(SheetHostTest, AClickOnTheAddInsButtonConnectsItInModeZeroBeforeTheClickArrives) {
    registerAddIn({"Fixture.B", "Fixture B", 2});
    m_manager->startUp();
    const auto button = addInButton(u"Fixture.B");
    ASSERT_THAT(fixtureLog(), IsEmpty());

    click(button);
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.B mode=0 app=Application", "Click Fixture.B"));
    EXPECT_TRUE(m_manager->isConnected(u"Fixture.B"));

    // Once connected, a click is only a click.
    click(button);
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.B mode=0 app=Application",
                                          "Click Fixture.B", "Click Fixture.B"));
    EXPECT_THAT(m_recorder.clicks, ElementsAre("Fixture.B", "Fixture.B"));
    EXPECT_THAT(m_hostErrors, IsEmpty());
}

TEST_F(SheetHostTest, AnAddInFailingToConnectOnAClickIsReportedAndTheClickStillArrives) {
    registerAddIn({"Fixture.B", "Fixture B", 2});
    ASSERT_EQ(setenv("QUILLET_FIXTURE_FAIL", "Fixture.B:OnConnection=throw", 1), 0);
    const auto button = addInButton(u"Fixture.B");

    click(button);

    EXPECT_THAT(m_hostErrors,
                ElementsAre("The add-in \"Fixture B\" (Fixture.B) could not be connected: "
                            "OnConnection threw an exception: fixture refused OnConnection."));
    EXPECT_FALSE(m_manager->isConnected(u"Fixture.B"));
    // The object that failed is gone and hears no click.
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.B mode=0 app=Application", "released Fixture.B"));
    EXPECT_THAT(m_recorder.clicks, ElementsAre("Fixture.B"));
}

TEST_F(SheetHostTest, AClickNamingAnUnregisteredAddInIsReportedAndStillArrives) {
    const auto button = addInButton(u"Fixture.Nowhere");
    click(button);
    EXPECT_THAT(
        m_hostErrors,
        ElementsAre("The add-in Fixture.Nowhere could not be loaded: it is not registered."));
    EXPECT_THAT(m_recorder.clicks, ElementsAre("Fixture.Nowhere"));
}

TEST_F(SheetHostTest, ShutDownDisconnectsAnAddInConnectedByAClick) {
    registerAddIn({"Fixture.B", "Fixture B", 2});
    click(addInButton(u"Fixture.B"));
    clearFixtureLog();
    m_manager->shutDown();
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnBeginShutdown Fixture.B", "OnDisconnection Fixture.B mode=0",
                            "released Fixture.B"));
    // Its listener went with it.
    click(m_button);
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnBeginShutdown Fixture.B", "OnDisconnection Fixture.B mode=0",
                            "released Fixture.B"));
}

} // namespace
} // namespace quillet::hosting::test
