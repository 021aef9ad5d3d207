// The window with a real add-in module: connected at start, told of the end
// when the window closes. The module is the loader's recording fixture,
// reached only through the registry and dlopen, as a real add-in is.

#include <dlfcn.h>

#include <sstream>

#include "app/window/addin_session.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tests/app/window/window_fixture.h"
#include "tests/sheet/loader/fixture_ids.h"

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

} // namespace
} // namespace quillet::app::test
