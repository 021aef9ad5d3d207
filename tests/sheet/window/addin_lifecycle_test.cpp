// The window with a real add-in module: connected at start, told of the end
// when the window closes. The module is the loader's recording fixture,
// reached only through the registry and dlopen, as a real add-in is.

#include <dlfcn.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <sstream>

#include "hosting/addin_manager.h"
#include "platform/com/guid.h"
#include "platform/registry/key_layout.h"
#include "platform/registry/registry.h"
#include "tests/hosting/fixture_ids.h"
#include "tests/sheet/window/window_fixture.h"

namespace quillet::sheet::test {
namespace {

// What the fixture recorded about one ProgID, in order.
std::vector<std::string> fixtureLog(const std::string& progId) {
    void* module = ::dlopen(QUILLET_FIXTURE_ADDIN, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return {"<module not loaded>"};
    using LogFunction = const char* (*)();
    const auto log = reinterpret_cast<LogFunction>(::dlsym(module, "quilletFixtureLog"));
    std::vector<std::string> lines;
    std::istringstream in(log ? log() : "");
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + progId) != std::string::npos)
            lines.push_back(line);
    ::dlclose(module);
    return lines;
}

void registerFixture(const QString& progId, std::uint32_t loadBehavior) {
    const QString clsid = QString::fromStdString(com::formatGuid(fixture::kRecording));
    const auto reg = registry::Registry::openUser();
    const QString addIn = registry::addInKey(progId);
    reg.setString(addIn, QStringLiteral("FriendlyName"), progId + QStringLiteral(" tools"));
    reg.setString(addIn, QStringLiteral("Description"), QStringLiteral("Records ") + progId);
    reg.setDword(addIn, QStringLiteral("LoadBehavior"), loadBehavior);
    reg.setString(QStringLiteral("Software\\Classes\\") + progId + QStringLiteral("\\CLSID"),
                  QString(), clsid);
    reg.setString(QStringLiteral("Software\\Classes\\CLSID\\") + clsid +
                      QStringLiteral("\\InprocServer32"),
                  QString(), QStringLiteral(QUILLET_FIXTURE_ADDIN));
}

// The window with the add-ins registered for the test's user, their
// reports collected.
class AddInWindowTest : public WindowTest {
protected:
    void TearDown() override {
        window->setAddIns(nullptr);
        addIns.reset();
        WindowTest::TearDown();
    }
    void loadAddIns() {
        addIns = std::make_unique<hosting::AddInManager>(
            app.get(), [this](const std::u16string& m) { reports.push_back(m); });
        window->setAddIns(addIns.get());
        addIns->startUp();
    }

    std::vector<std::u16string> reports;
    std::unique_ptr<hosting::AddInManager> addIns;
};

TEST_F(AddInWindowTest, AddInsConnectAtStartAndHearOfTheEndWhenTheWindowCloses) {
    registerFixture(QStringLiteral("Window.Start"), 3);
    registerFixture(QStringLiteral("Window.Later"), 2);
    openBook();
    loadAddIns();

    EXPECT_EQ(fixtureLog("Window.Start"),
              (std::vector<std::string>{"OnConnection Window.Start mode=1 app=Application",
                                        "OnStartupComplete Window.Start"}));
    EXPECT_EQ(fixtureLog("Window.Later"), std::vector<std::string>{});
    const auto rows = addIns->addIns();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].progId, u"Window.Later");
    EXPECT_FALSE(rows[0].connected);
    EXPECT_TRUE(rows[1].connected);

    window->close();
    EXPECT_EQ(
        fixtureLog("Window.Start"),
        (std::vector<std::string>{"OnConnection Window.Start mode=1 app=Application",
                                  "OnStartupComplete Window.Start", "OnBeginShutdown Window.Start",
                                  "OnDisconnection Window.Start mode=0", "released Window.Start"}));
    EXPECT_TRUE(reports.empty());
}

using Rows = std::vector<QStringList>;

TEST_F(AddInWindowTest, TheAddInsDialogConnectsWhatIsTickedAndDisconnectsWhatIsCleared) {
    registerFixture(QStringLiteral("Dialog.Alpha"), 2);
    registerFixture(QStringLiteral("Dialog.Beta"), 3);
    registerFixture(QStringLiteral("Dialog.Gamma"), 77);
    const auto reg = registry::Registry::openUser();
    reg.deleteValue(registry::addInKey(QStringLiteral("Dialog.Gamma")),
                    QStringLiteral("FriendlyName"));
    openBook();
    loadAddIns();

    Rows shown;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            shown.push_back({item->text(0), item->text(1), item->text(2), item->text(3),
                             item->checkState(0) == Qt::Checked ? "ticked" : "clear"});
        }
        // For looking at by eye: QUILLET_SCREENSHOT_DIR=... ./quillet_sheet_test
        if (const char* shots = std::getenv("QUILLET_SCREENSHOT_DIR"))
            dialog->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/com-add-ins.png"));
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    openMenu(QStringLiteral("ToolsMenu"));
    menuAction(QStringLiteral("ToolsMenu"), QStringLiteral("COM Add-&Ins..."))->trigger();
    // A registration without a friendly name is listed by its ProgID.
    EXPECT_EQ(
        shown,
        (Rows{
            {"Dialog.Alpha tools", "Records Dialog.Alpha", "Unloaded (2)", "Not loaded", "clear"},
            {"Dialog.Beta tools", "Records Dialog.Beta", "Load at Startup (3)", "Loaded", "ticked"},
            {"Dialog.Gamma", "Records Dialog.Gamma", "Unknown (77)", "Not loaded", "clear"}}));
    // Ticked by the person: connected after the start, not at it.
    ASSERT_FALSE(fixtureLog("Dialog.Alpha").empty());
    EXPECT_EQ(fixtureLog("Dialog.Alpha").front(),
              "OnConnection Dialog.Alpha mode=0 app=Application");
    EXPECT_TRUE(addIns->isConnected(u"Dialog.Alpha"));
    EXPECT_FALSE(addIns->isConnected(u"Dialog.Beta"));
    EXPECT_FALSE(addIns->isConnected(u"Dialog.Gamma"));
    // The choice holds for the next start.
    const auto loadBehavior = [&](const char* progId) {
        return reg.read().dwordValue(registry::addInKey(QString::fromLatin1(progId)),
                                     QStringLiteral("LoadBehavior"));
    };
    EXPECT_EQ(loadBehavior("Dialog.Alpha"), std::optional<std::uint32_t>(3));
    EXPECT_EQ(loadBehavior("Dialog.Beta"), std::optional<std::uint32_t>(2));
    EXPECT_EQ(reports, std::vector<std::u16string>{});

    // Closing the window ends the add-ins while it still stands.
    window->close();
    EXPECT_FALSE(addIns->isConnected(u"Dialog.Alpha"));
    EXPECT_EQ(fixtureLog("Dialog.Alpha").back(), "released Dialog.Alpha");
}

TEST_F(AddInWindowTest, AButtonNamingAnAddInConnectsItFirst) {
    openBook();
    loadAddIns();
    auto button =
        happ()->CommandBars()->Item(u"Format")->Controls()->Add(host::msoControlButton, u"", true);
    button->setCaption(u"&Missing");
    button->setOnAction(u"!<Missing.Connect>");
    window->refreshNow();
    openMenu(QStringLiteral("FormatMenu"));
    menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Missing"))->trigger();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports.front().find(u"Missing.Connect"), std::u16string::npos);
    // Without add-ins the window takes its hook away: the button is only a
    // button now.
    window->setAddIns(nullptr);
    menuAction(QStringLiteral("FormatMenu"), QStringLiteral("&Missing"))->trigger();
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace quillet::sheet::test
