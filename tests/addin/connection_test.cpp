// Connection and disconnection as the host drives them, and the Format
// menu button.

#include <QFile>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/addin/module_fixture.h"

namespace quillet::addin::moduletest {
namespace {

using ConnectionTest = ModuleTest;

// Connect mode, stored "DisplayOnConnect" (null: absent), and what follows.
struct ModeCase {
    const char* name;
    std::int32_t mode;
    // Null leaves the value out of the registry altogether, which is a different case from storing
    // "0".
    const char* stored;
    bool dialogShown;
    bool buttonMade;
};

// Of the stored values tried, just the exact text "1" opens the dialog, and then in AfterStartup
// mode alone; "true", " 1" and "01" count as off. External opens the dialog with nothing stored
// and makes no button. A mode number outside the named ones, here 7, behaves like Startup.
const ModeCase kModes[] = {
    {"AfterStartupAbsent", host::ext_cm_AfterStartup, nullptr, false, true},
    {"AfterStartupZero", host::ext_cm_AfterStartup, "0", false, true},
    {"AfterStartupOne", host::ext_cm_AfterStartup, "1", true, true},
    {"AfterStartupTrue", host::ext_cm_AfterStartup, "true", false, true},
    {"AfterStartupSpaceOne", host::ext_cm_AfterStartup, " 1", false, true},
    {"AfterStartupZeroOne", host::ext_cm_AfterStartup, "01", false, true},
    {"StartupOne", host::ext_cm_Startup, "1", false, true},
    {"ExternalAbsent", host::ext_cm_External, nullptr, true, false},
    {"CommandLineOne", host::ext_cm_CommandLine, "1", false, true},
    {"UnnamedModeOne", 7, "1", false, true},
};

class ConnectModeTest : public ModuleTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ConnectModeTest, ButtonAndDialogFollowTheModeAndTheSetting) {
    const ModeCase& c = GetParam();
    if (c.stored)
        storeSetting(QString::fromLatin1(c.stored));
    ASSERT_EQ(connectIn(c.mode), com::S_OK);

    // FormDisplayed is an automation boolean, where true is -1 and not 1, so the raw value is
    // compared.
    EXPECT_EQ(connection()->FormDisplayed().raw(), c.dialogShown ? -1 : 0);
    QWidget* window = dialogWindow();
    // A missing window and a hidden one both count as not shown; the null test has to come first.
    EXPECT_EQ(window != nullptr && window->isVisible(), c.dialogShown);
    EXPECT_EQ(taggedButtons(), c.buttonMade ? 1 : 0);
    EXPECT_TRUE(boxes.empty());
    // Reading the setting never writes it.
    EXPECT_EQ(setting(), c.stored ? QString::fromLatin1(c.stored) : QStringLiteral("<absent>"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ConnectModeTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, FirstConnectionAddsOneCaptionOnlyButtonAtTheEndOfFormat) {
    // The menu may hold controls of its own, so the test compares against the count before
    // connecting instead of a fixed number.
    const std::int32_t before = app->CommandBars()->Item(u"Format")->Controls()->Count();
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    const ComPtr<host::CommandBarControls> controls =
        app->CommandBars()->Item(u"Format")->Controls();
    ASSERT_EQ(controls->Count(), before + 1);
    // Controls are numbered from 1, so the item at Count() is the last one, where the new button
    // is expected.
    const ComPtr<host::CommandBarButton> button =
        controls->Item(controls->Count()).as<host::CommandBarButton>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->Caption(), u"&Quillet");
    EXPECT_EQ(button->Tag(), u"Quillet");
    EXPECT_EQ(button->Parameter(), u"Quillet");
    EXPECT_EQ(button->Style(), host::msoButtonCaption);
    EXPECT_EQ(button->OnAction(), u"!<Quillsheet.Connect>");
    EXPECT_EQ(button->Type(), host::msoControlButton);
}

TEST_F(ConnectionTest, ConnectionWithoutAnApplicationShowsExactlyOneBox) {
    // The connection still reports S_OK: the failure reaches the user through the message box, not
    // through the result.
    ASSERT_EQ(connectIn(host::ext_cm_Startup, /*withApplication=*/false), com::S_OK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Quillet");
    EXPECT_EQ(boxes[0].text, host::text::kObjectNotSet);
    EXPECT_EQ(taggedButtons(), 0);
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);
    // Disconnection still runs every step, silently.
    EXPECT_EQ(disconnect(), com::S_OK);
    // Still the one box from connecting; disconnecting has added none.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(setting(), QStringLiteral("0"));
}

// The setting cannot be saved into a registry that stopped parsing: that
// step is skipped, the others still run, and the file is left alone.
TEST_F(ConnectionTest, AnUnreadableRegistryAtDisconnectionSkipsOnlyTheSetting) {
    // The dialog is opened before the registry is damaged, so that disconnection has both a button
    // and a window to remove besides the setting it cannot save.
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    connection()->Show();
    ASSERT_NE(dialogWindow(), nullptr);
    // The file is the fixture's private registry, so overwriting it affects no real settings. The
    // module was registered and loaded before this point, which is why the damage touches
    // disconnection alone.
    const std::filesystem::path file = m_config->registryFile();
    std::string junk = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 600; ++i)
        junk += "\\k"; // deeper than a key may be
    junk += "]\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << junk;

    EXPECT_EQ(disconnect(), com::S_OK);
    flushDeletes();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(taggedButtons(), 0);
    EXPECT_EQ(dialogWindow(), nullptr);
    // Read back in binary and compared whole: even a rewrite that merely tidied the file would
    // fail here.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

TEST_F(ConnectionTest, ButtonLeftFromAnEarlierRunIsReusedNotDuplicated) {
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    ASSERT_EQ(taggedButtons(), 1);
    // Someone renamed it; the tag is what identifies it.
    taggedButton()->setCaption(u"Case &changer");
    // The host ends without disconnecting the add-in; its layout is saved.
    object = nullptr;
    // The object is dropped without OnDisconnection, so the fixture's flag is cleared by hand to
    // match. The release comes before stopHost so that the add-in does not outlive the host it was
    // connected to.
    connected = false;
    stopHost();
    flushDeletes();

    startHost();
    // Checked before connecting: the button comes from the saved layout, not from the add-in.
    ASSERT_EQ(taggedButtons(), 1);
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    EXPECT_EQ(taggedButtons(), 1);
    // The changed caption proves that this is the old button; one deleted and made afresh would
    // read "&Quillet" again.
    EXPECT_EQ(taggedButton()->Caption(), u"Case &changer");
    EXPECT_EQ(taggedButton()->OnAction(), u"!<Quillsheet.Connect>");

    // Its click reaches the new connection.
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);
    user->click(taggedButton());
    EXPECT_EQ(connection()->FormDisplayed().raw(), -1);
    EXPECT_NE(dialogWindow(), nullptr);

    ASSERT_EQ(disconnect(), com::S_OK);
    EXPECT_EQ(taggedButtons(), 0);
    // Gone from the saved layout too.
    object = nullptr;
    // A second restart is needed because the count above covers just the running host; the new one
    // builds its menu from what was saved.
    stopHost();
    startHost();
    EXPECT_EQ(taggedButtons(), 0);
}

// The random draws serve as a load counter: one load makes three, so a second load would show as
// six even if the window stayed the same.
TEST_F(ConnectionTest, ClickingTheButtonTwiceMakesOneDialogAndLoadsItOnce) {
    user->typeInto(u"A1", u"one");
    user->select(u"A1");
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    user->click(taggedButton());
    ASSERT_EQ(dialogWindowCount(), 1);
    QWidget* window = dialogWindow();
    const int drawsAfterLoad = draws;
    EXPECT_EQ(drawsAfterLoad, 3);

    user->click(taggedButton());
    EXPECT_EQ(dialogWindowCount(), 1);
    // The same pointer rules out a window that was closed and replaced, which the count of one
    // would not notice.
    EXPECT_EQ(dialogWindow(), window);
    EXPECT_EQ(draws, drawsAfterLoad);
    EXPECT_TRUE(boxes.empty());
}

struct DisconnectCase {
    const char* name;
    host::ext_DisconnectMode mode;
    bool dialogOpen;
};

const DisconnectCase kDisconnects[] = {
    {"ShutdownOpen", host::ext_dm_HostShutdown, true},
    {"ShutdownClosed", host::ext_dm_HostShutdown, false},
    {"UserOpen", host::ext_dm_UserClosed, true},
    {"UserClosed", host::ext_dm_UserClosed, false},
};

// Runs each disconnect mode with the dialog open and closed, since the stored value must depend on
// the dialog and not on the mode.
class DisconnectTest : public ModuleTest, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectTest, StoresWhetherTheDialogWasOpenAndRemovesEverything) {
    const DisconnectCase& c = GetParam();
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    if (c.dialogOpen)
        connection()->Show();
    // Guards the precondition: if Show() had failed, the cases with an open dialog would go on to
    // test the closed state.
    ASSERT_EQ(dialogWindow() != nullptr, c.dialogOpen);

    ASSERT_EQ(disconnect(c.mode), com::S_OK);
    EXPECT_EQ(setting(), c.dialogOpen ? QStringLiteral("1") : QStringLiteral("0"));
    // The fixture still holds the object after OnDisconnection, so its properties can be read; it
    // must already have let go of the application.
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);
    EXPECT_EQ(taggedButtons(), 0);
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_FALSE(connection()->OfficeApp());
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, DisconnectTest, ::testing::ValuesIn(kDisconnects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, ASettingThatCannotBeWrittenStillEndsFormDisplayed) {
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    connection()->Show();
    ASSERT_EQ(connection()->FormDisplayed().raw(), -1);
    // A registry that does not parse is never written to.
    QFile file(reg().filePath());
    // Opening for writing alone truncates the file, so none of the valid registry text is left in
    // front of the junk.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a registry\n");
    file.close();

    ASSERT_EQ(disconnect(), com::S_OK);
    // The flag has to drop even though the "1" for an open dialog could not be stored.
    EXPECT_EQ(connection()->FormDisplayed().raw(), 0);
    EXPECT_EQ(taggedButtons(), 0);
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionTest, ExternalConnectionDisconnectsWithoutAButtonToDelete) {
    ASSERT_EQ(connectIn(host::ext_cm_External), com::S_OK);
    ASSERT_EQ(taggedButtons(), 0);
    ASSERT_EQ(disconnect(), com::S_OK);
    // External mode opened the dialog by itself, so "1" is stored without any call to Show().
    EXPECT_EQ(setting(), QStringLiteral("1"));
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionTest, StoredOneOpensTheDialogAtTheNextUserConnection) {
    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    connection()->Show();
    ASSERT_EQ(disconnect(host::ext_dm_UserClosed), com::S_OK);
    // Dropping the object makes connectIn create a new one, so the open state can reach the second
    // connection through the stored setting alone.
    object = nullptr;

    ASSERT_EQ(connectIn(host::ext_cm_AfterStartup), com::S_OK);
    EXPECT_EQ(connection()->FormDisplayed().raw(), -1);
    EXPECT_NE(dialogWindow(), nullptr);
    EXPECT_EQ(taggedButtons(), 1);
}

} // namespace
} // namespace quillet::addin::moduletest
