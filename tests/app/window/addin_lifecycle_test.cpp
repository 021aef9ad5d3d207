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

#include "app/window/addin_session.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tests/app/window/window_fixture.h"
#include "tests/loader/fixture_ids.h"

namespace quillet::app::test {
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
    const QString addIn = QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins\\") + progId;
    reg.setString(addIn, QStringLiteral("FriendlyName"), progId + QStringLiteral(" tools"));
    reg.setString(addIn, QStringLiteral("Description"), QStringLiteral("Records ") + progId);
    reg.setDword(addIn, QStringLiteral("LoadBehavior"), loadBehavior);
    reg.setString(QStringLiteral("Software\\Classes\\") + progId + QStringLiteral("\\CLSID"),
                  QString(), clsid);
    reg.setString(QStringLiteral("Software\\Classes\\CLSID\\") + clsid +
                      QStringLiteral("\\InprocServer32"),
                  QString(), QStringLiteral(QUILLET_FIXTURE_ADDIN));
}

TEST_F(WindowTest, AddInsConnectAtStartAndHearOfTheEndWhenTheWindowCloses) {
    registerFixture(QStringLiteral("Window.Start"), 3);
    registerFixture(QStringLiteral("Window.Later"), 2);
    openBook();
    std::vector<std::u16string> reports;
    auto session = makeAddInSession(app, [&](const std::u16string& m) { reports.push_back(m); });
    ASSERT_TRUE(session->available());
    window->setAddInSession(session.get());
    session->startUp();

    EXPECT_EQ(fixtureLog("Window.Start"),
              (std::vector<std::string>{"OnConnection Window.Start mode=1 app=Application",
                                        "OnStartupComplete Window.Start"}));
    EXPECT_EQ(fixtureLog("Window.Later"), std::vector<std::string>{});
    const auto rows = session->addIns();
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
    window->setAddInSession(nullptr);
}

TEST_F(WindowTest, TheAddInsListShowsARegisteredAddInAndTickingConnectsIt) {
    registerFixture(QStringLiteral("Window.Listed"), 2);
    openBook();
    auto session = makeAddInSession(app, [](const std::u16string&) {});
    window->setAddInSession(session.get());
    session->startUp();
    ASSERT_EQ(fixtureLog("Window.Listed"), std::vector<std::string>{});

    QStringList row;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        QTreeWidgetItem* item = list->topLevelItem(0);
        for (int c = 0; c < list->columnCount(); ++c)
            row << item->text(c);
        // For looking at by eye: QUILLET_SCREENSHOT_DIR=... ./quillet_sheet_test
        if (const char* shots = std::getenv("QUILLET_SCREENSHOT_DIR"))
            dialog->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/com-add-ins.png"));
        item->setCheckState(0, Qt::Checked);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    openMenu(QStringLiteral("ToolsMenu"));
    menuAction(QStringLiteral("ToolsMenu"), QStringLiteral("COM Add-&Ins..."))->trigger();
    EXPECT_EQ(row, (QStringList{"Window.Listed tools", "Records Window.Listed", "Unloaded (2)",
                                "Not loaded"}));
    const auto log = fixtureLog("Window.Listed");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "OnConnection Window.Listed mode=0 app=Application");
    const auto rows = session->addIns();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].connected);
    session->shutDown();
    window->setAddInSession(nullptr);
}

} // namespace
} // namespace quillet::app::test
