#include "hosting/addin_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/error.h"
#include "host/host.h"
#include "platform/com/object.h"
#include "platform/registry/registry.h"
#include "tests/hosting/fixture_ids.h"
#include "tests/hosting/loader_fixture.h"
#include "tests/support/utf.h"

namespace quillet::hosting::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST_F(AddInManagerTest, StartUpConnectsLoadBehaviourThreeInStartupModeThenCompletesEach) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    registerAddIn({"Fixture.B", "Fixture B", 2});
    registerAddIn({"Fixture.C", "Fixture C", 3});
    registerAddIn({"Fixture.D", "Fixture D", 0});

    manager().startUp();

    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.A mode=1 app=null",
                            "OnConnection Fixture.C mode=1 app=null", "OnStartupComplete Fixture.A",
                            "OnStartupComplete Fixture.C"));
    EXPECT_TRUE(manager().isConnected(u"Fixture.A"));
    EXPECT_FALSE(manager().isConnected(u"Fixture.B"));
    EXPECT_TRUE(manager().isConnected(u"Fixture.C"));
    EXPECT_FALSE(manager().isConnected(u"Fixture.D"));
    EXPECT_THAT(errors(), IsEmpty());
    // Starting is not loading: load behaviours stay as registered.
    EXPECT_EQ(loadBehavior("Fixture.A"), 3u);
    EXPECT_EQ(loadBehavior("Fixture.B"), 2u);
}

TEST_F(AddInManagerTest, StartingTwiceConnectsAndCompletesOnce) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    manager().startUp();
    manager().startUp();
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.A mode=1 app=null",
                                          "OnStartupComplete Fixture.A"));
}

TEST_F(AddInManagerTest, ListsRegistrationsWithTheirStateSortedByProgId) {
    registerAddIn({"Fixture.B", "Fixture B", 2});
    registerAddIn({"Fixture.A", "Fixture A", 3});
    // A load behaviour that is not a number lists as 0 and is not loaded.
    reg().setString(kAddIns + QStringLiteral("Fixture.C"), kLoadBehavior, QStringLiteral("3"));
    manager().startUp();

    const std::vector<AddInInfo> list = manager().addIns();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(u8(list[0].progId), "Fixture.A");
    EXPECT_EQ(u8(list[0].friendlyName), "Fixture A");
    EXPECT_EQ(u8(list[0].description), "Fixture A description");
    EXPECT_EQ(list[0].loadBehavior, 3u);
    EXPECT_TRUE(list[0].connected);
    EXPECT_EQ(u8(list[1].progId), "Fixture.B");
    EXPECT_EQ(list[1].loadBehavior, 2u);
    EXPECT_FALSE(list[1].connected);
    EXPECT_EQ(u8(list[2].progId), "Fixture.C");
    EXPECT_EQ(list[2].loadBehavior, 0u);
    EXPECT_FALSE(list[2].connected);
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.A mode=1 app=null",
                                          "OnStartupComplete Fixture.A"));
}

struct ModeCase {
    host::ext_ConnectMode mode;
    const char* expected;
};

class ConnectModeTest : public AddInManagerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ConnectModeTest, ConnectsLaterInTheModeAskedFor) {
    registerAddIn({"Fixture.B", "Fixture B", 2});
    manager().startUp();
    ASSERT_THAT(fixtureLog(), IsEmpty());

    EXPECT_TRUE(manager().connect(u"Fixture.B", GetParam().mode));
    EXPECT_TRUE(manager().isConnected(u"Fixture.B"));
    // Connecting what is connected changes nothing.
    EXPECT_TRUE(manager().connect(u"Fixture.B", GetParam().mode));
    EXPECT_THAT(fixtureLog(), ElementsAre(GetParam().expected));
    EXPECT_THAT(errors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ConnectModeTest,
    ::testing::Values(ModeCase{host::ext_cm_AfterStartup, "OnConnection Fixture.B mode=0 app=null"},
                      ModeCase{host::ext_cm_External, "OnConnection Fixture.B mode=2 app=null"}));

TEST_F(AddInManagerTest, ProgIdsCompareWithoutRegardToCaseAndTheAddInGetsTheRegisteredOne) {
    registerAddIn({"Fixture.Mixed", "Mixed", 2});
    EXPECT_TRUE(manager().connect(u"FIXTURE.mixed"));
    EXPECT_TRUE(manager().isConnected(u"fixture.MIXED"));
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.Mixed mode=0 app=null"));
}

TEST_F(AddInManagerTest, ActionNamingAnAddInConnectsItInModeZeroOnce) {
    registerAddIn({"Fixture.B", "Fixture B", 2});
    EXPECT_TRUE(manager().prepareAction(u"!<Fixture.B>"));
    EXPECT_TRUE(manager().prepareAction(u"!<Fixture.B>"));
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.B mode=0 app=null"));
    // An ordinary macro name is none of the loader's business.
    EXPECT_FALSE(manager().prepareAction(u"Fixture.B"));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(AddInManagerTest, UserDisconnectCallsUserClosedAndStopsLoadingAtStart) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    manager().startUp();
    clearFixtureLog();

    EXPECT_TRUE(manager().disconnect(u"fixture.a"));

    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnDisconnection Fixture.A mode=1", "released Fixture.A"));
    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
    EXPECT_EQ(loadBehavior("Fixture.A"), 2u);
    EXPECT_FALSE(manager().disconnect(u"Fixture.A"));
    EXPECT_THAT(errors(), IsEmpty());

    // The next run of the host leaves it alone; shutting this one down has
    // nothing left to disconnect.
    endManager();
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnDisconnection Fixture.A mode=1", "released Fixture.A"));
    clearFixtureLog();
    manager().startUp();
    EXPECT_THAT(fixtureLog(), IsEmpty());
    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
}

TEST_F(AddInManagerTest, AUserConnectAfterADisconnectLoadsItAtTheNextStartAgain) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    manager().startUp();
    ASSERT_TRUE(manager().disconnect(u"Fixture.A"));
    ASSERT_EQ(loadBehavior("Fixture.A"), 2u);

    EXPECT_TRUE(manager().connectByUser(u"fixture.a"));
    EXPECT_TRUE(manager().isConnected(u"Fixture.A"));
    EXPECT_EQ(loadBehavior("Fixture.A"), 3u);
    const std::vector<AddInInfo> list = manager().addIns();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].loadBehavior, 3u);

    endManager();
    clearFixtureLog();
    manager().startUp();
    EXPECT_TRUE(manager().isConnected(u"Fixture.A"));
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.A mode=1 app=null",
                                          "OnStartupComplete Fixture.A"));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(AddInManagerTest, AUserConnectThatFailsLeavesTheLoadBehaviourAlone) {
    registerAddIn({"Fixture.A", "Fixture A", 2});
    ASSERT_EQ(setenv("QUILLET_FIXTURE_FAIL", "Fixture.A:OnConnection=throw", 1), 0);
    EXPECT_FALSE(manager().connectByUser(u"Fixture.A"));
    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
    EXPECT_EQ(loadBehavior("Fixture.A"), 2u);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(AddInManagerTest, AConnectedAddInWhoseRegistrationWentIsStillListed) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    registerAddIn({"Fixture.B", "Fixture B", 2});
    manager().startUp();
    ASSERT_TRUE(reg().deleteKey(kAddIns + QStringLiteral("Fixture.A")));
    ASSERT_TRUE(reg().deleteKey(kAddIns + QStringLiteral("Fixture.B")));

    const std::vector<AddInInfo> list = manager().addIns();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(u8(list[0].progId), "Fixture.A");
    EXPECT_EQ(u8(list[0].friendlyName), "Fixture A");
    EXPECT_EQ(list[0].loadBehavior, 3u);
    EXPECT_TRUE(list[0].connected);
}

TEST_F(AddInManagerTest, DisconnectingAfterTheRegistrationWentDoesNotRecreateIt) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    manager().startUp();
    ASSERT_TRUE(reg().deleteKey(kAddIns + QStringLiteral("Fixture.A")));
    EXPECT_TRUE(manager().disconnect(u"Fixture.A"));
    EXPECT_FALSE(reg().read().hasKey(kAddIns + QStringLiteral("Fixture.A")));
}

TEST_F(AddInManagerTest, ShutDownBeginsShutdownForAllThenDisconnectsEachInHostShutdown) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    registerAddIn({"Fixture.B", "Fixture B", 2});
    registerAddIn({"Fixture.C", "Fixture C", 3});
    manager().startUp();
    ASSERT_TRUE(manager().connect(u"Fixture.B"));
    clearFixtureLog();

    manager().shutDown();

    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnBeginShutdown Fixture.A", "OnBeginShutdown Fixture.C",
                            "OnBeginShutdown Fixture.B", "OnDisconnection Fixture.A mode=0",
                            "released Fixture.A", "OnDisconnection Fixture.C mode=0",
                            "released Fixture.C", "OnDisconnection Fixture.B mode=0",
                            "released Fixture.B"));
    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
    EXPECT_EQ(loadBehavior("Fixture.A"), 3u);
    EXPECT_EQ(loadBehavior("Fixture.B"), 2u);
    EXPECT_THAT(errors(), IsEmpty());

    // Nothing connects once the host is ending, and nothing is said about it.
    const std::vector<std::string> atShutDown = fixtureLog();
    EXPECT_FALSE(manager().connect(u"Fixture.B"));
    EXPECT_FALSE(manager().prepareAction(u"!<Fixture.B>"));
    endManager();
    EXPECT_EQ(fixtureLog(), atShutDown);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(AddInManagerTest, AManagerThatEndsWithoutShutDownStillShutsItsAddInsDown) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    manager().startUp();
    clearFixtureLog();
    endManager();
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnBeginShutdown Fixture.A", "OnDisconnection Fixture.A mode=0",
                            "released Fixture.A"));
}

// Registrations that cannot give an object. Each is reported once, naming
// the add-in and the reason, and the host goes on with the next add-in.
struct LoadFailureCase {
    const char* name;
    std::function<void(AddInManagerTest&)> registerBroken;
    std::string expectedReason; // after "…could not be loaded: "
    std::string alsoContains;   // the system's own words, where they come in
};

class LoadFailureTest : public AddInManagerTest,
                        public ::testing::WithParamInterface<LoadFailureCase> {
public:
    static std::string missingModulePath(const AddInManagerTest& t) {
        return (t.m_config->path() / "missing" / "fixture.so").string();
    }
    static std::string fifoPath(const AddInManagerTest& t) {
        return (t.m_config->path() / "fixture.fifo").string();
    }
};

void PrintTo(const LoadFailureCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kBadPrefix =
    "The add-in \"Broken Fixture\" (Fixture.Broken) could not be loaded: ";

TEST_P(LoadFailureTest, IsReportedWithTheAddInAndTheReasonAndTheHostGoesOn) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    GetParam().registerBroken(*this);
    registerAddIn({"Fixture.C", "Fixture C", 3});

    manager().startUp();

    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], StartsWith(kBadPrefix + GetParam().expectedReason));
    EXPECT_THAT(errors()[0], HasSubstr(GetParam().alsoContains));
    EXPECT_FALSE(manager().isConnected(u"Fixture.Broken"));
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.A mode=1 app=null",
                            "OnConnection Fixture.C mode=1 app=null", "OnStartupComplete Fixture.A",
                            "OnStartupComplete Fixture.C"));

    // Asking again later fails the same way, and says so again.
    EXPECT_FALSE(manager().connect(u"Fixture.Broken"));
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1], errors()[0]);
}

// A class of its own, so its module path is not the one the working add-ins
// share.
constexpr com::CLSID kElsewhere = com::makeGuid("{6F1D2C3A-5B4E-4A70-9C1D-000000000010}");

Registration broken(com::CLSID clsid, QString path = QStringLiteral(QUILLET_FIXTURE_ADDIN)) {
    return {"Fixture.Broken", "Broken Fixture", 3, clsid, std::move(path)};
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, LoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"MissingModule",
                        [](AddInManagerTest& t) {
                            t.registerAddIn(
                                broken(kElsewhere, q(LoadFailureTest::missingModulePath(t))));
                        },
                        "the module \"", "No such file or directory"},
        LoadFailureCase{"ModuleIsAFifo",
                        [](AddInManagerTest& t) {
                            const std::string fifo = LoadFailureTest::fifoPath(t);
                            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                            t.registerAddIn(broken(kElsewhere, q(fifo)));
                        },
                        "the module \"", "fixture.fifo\" is not a regular file."},
        LoadFailureCase{
            "NoEntryPoint",
            [](AddInManagerTest& t) {
                t.registerAddIn(broken(kElsewhere, QStringLiteral(QUILLET_FIXTURE_NO_ENTRY)));
            },
            "the module \"" QUILLET_FIXTURE_NO_ENTRY "\" has no entry point DllGetClassObject: ",
            "undefined symbol: DllGetClassObject"},
        LoadFailureCase{"ClassNotServed",
                        [](AddInManagerTest& t) { t.registerAddIn(broken(fixture::kUnknown)); },
                        "DllGetClassObject failed with HRESULT 0x80040111.", ""},
        LoadFailureCase{
            "FactoryFails",
            [](AddInManagerTest& t) { t.registerAddIn(broken(fixture::kFailingFactory)); },
            "the class factory failed with HRESULT 0x8007000E.", ""},
        LoadFailureCase{
            "FactoryThrows",
            [](AddInManagerTest& t) { t.registerAddIn(broken(fixture::kThrowingFactory)); },
            "the class factory threw an exception: factory exploded.", ""},
        LoadFailureCase{"NoExtensibilityInterface",
                        [](AddInManagerTest& t) { t.registerAddIn(broken(fixture::kPlainObject)); },
                        "the object does not support IDTExtensibility2 (HRESULT 0x80004002).", ""},
        LoadFailureCase{
            "RelativeModulePath",
            [](AddInManagerTest& t) {
                t.registerAddIn(broken(kElsewhere, QStringLiteral("libquillet_fixture_addin.so")));
            },
            "the module path \"libquillet_fixture_addin.so\" is not an absolute path.", ""},
        LoadFailureCase{"NoClassIdentifier",
                        [](AddInManagerTest& t) {
                            t.registerAddIn(broken(fixture::kRecording));
                            t.reg().deleteKey(QStringLiteral("Software\\Classes\\Fixture.Broken"));
                        },
                        "no class identifier is registered "
                        "(Software\\Classes\\Fixture.Broken\\CLSID).",
                        ""},
        LoadFailureCase{"MalformedClassIdentifier",
                        [](AddInManagerTest& t) {
                            t.registerAddIn(broken(fixture::kRecording));
                            t.reg().setString(
                                QStringLiteral("Software\\Classes\\Fixture.Broken\\CLSID"),
                                QString(), QStringLiteral("6F1D2C3A-5B4E-4A70-9C1D-000000000001"));
                        },
                        "the class identifier \"6F1D2C3A-5B4E-4A70-9C1D-000000000001\" is "
                        "malformed.",
                        ""},
        LoadFailureCase{"NoModuleForTheClass",
                        [](AddInManagerTest& t) {
                            t.registerAddIn(broken(fixture::kFailingFactory));
                            t.reg().deleteKey(QStringLiteral("Software\\Classes\\CLSID\\") +
                                              guidText(fixture::kFailingFactory));
                        },
                        "no module is registered (Software\\Classes\\CLSID\\"
                        "{6F1D2C3A-5B4E-4A70-9C1D-000000000002}\\InprocServer32).",
                        ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddInManagerTest, ARelativeModulePathIsRefusedEvenWhereItWouldLoad) {
    // From the fixture's own directory "./name" would open the fixture: the
    // refusal must come before any attempt to load it.
    const QFileInfo fixture(QStringLiteral(QUILLET_FIXTURE_ADDIN));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(fixture.absolutePath()));
    registerAddIn({"Fixture.Relative", "Relative", 2, fixture::kRecording,
                   QStringLiteral("./") + fixture.fileName()});
    const bool connected = manager().connect(u"Fixture.Relative");
    QDir::setCurrent(previous);

    EXPECT_FALSE(connected);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "The add-in \"Relative\" (Fixture.Relative) could not be loaded: the "
                           "module path \"./" +
                               fixture.fileName().toStdString() + "\" is not an absolute path.");
    EXPECT_THAT(fixtureLog(), IsEmpty());
}

TEST_F(AddInManagerTest, AnUnregisteredAddInIsReported) {
    EXPECT_FALSE(manager().connect(u"Fixture.Nowhere"));
    EXPECT_FALSE(manager().prepareAction(u"!<Fixture.Nowhere>"));
    EXPECT_THAT(
        errors(),
        ElementsAre("The add-in Fixture.Nowhere could not be loaded: it is not registered.",
                    "The add-in Fixture.Nowhere could not be loaded: it is not registered."));
}

TEST_F(AddInManagerTest, AnUnreadableRegistryIsReportedAndNothingIsLoaded) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    {
        QFile file(reg().filePath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("this is not a registry line\n");
    }
    manager().startUp();
    ASSERT_EQ(errors().size(), 1u);
    QFile written(reg().filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    const auto line = bytes.count('\n');
    EXPECT_EQ(errors()[0], QStringLiteral("The add-in registrations could not be read: %1:%2: "
                                          "unexpected text; expected a [key] line, a value line "
                                          "or a blank line; the file was left as it is")
                               .arg(reg().filePath())
                               .arg(line)
                               .toStdString());
    EXPECT_THAT(fixtureLog(), IsEmpty());
    written.close();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);
}

// What an add-in's OnConnection can do wrong. The add-in is reported, is not
// connected (it gets no later calls) and its object is released.
struct ConnectionFailureCase {
    const char* name;
    const char* action;
    std::string reason;
};

void PrintTo(const ConnectionFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionFailureTest : public AddInManagerTest,
                              public ::testing::WithParamInterface<ConnectionFailureCase> {};

TEST_P(ConnectionFailureTest, LeavesTheAddInUnconnectedAndTheHostGoesOn) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    registerAddIn({"Fixture.Broken", "Broken Fixture", 3});
    registerAddIn({"Fixture.C", "Fixture C", 3});
    const std::string fail = std::string("Fixture.Broken:OnConnection=") + GetParam().action;
    ASSERT_EQ(setenv("QUILLET_FIXTURE_FAIL", fail.c_str(), 1), 0);

    manager().startUp();

    EXPECT_THAT(errors(), ElementsAre("The add-in \"Broken Fixture\" (Fixture.Broken) could not be "
                                      "connected: " +
                                      GetParam().reason + "."));
    EXPECT_FALSE(manager().isConnected(u"Fixture.Broken"));
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.A mode=1 app=null",
                            "OnConnection Fixture.Broken mode=1 app=null",
                            "released Fixture.Broken", "OnConnection Fixture.C mode=1 app=null",
                            "OnStartupComplete Fixture.A", "OnStartupComplete Fixture.C"));
    const std::vector<AddInInfo> list = manager().addIns();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[1].connected);

    // Not connected, so neither the user nor the shut-down disconnects it.
    EXPECT_FALSE(manager().disconnect(u"Fixture.Broken"));
    clearFixtureLog();
    manager().shutDown();
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnBeginShutdown Fixture.A", "OnBeginShutdown Fixture.C",
                            "OnDisconnection Fixture.A mode=0", "released Fixture.A",
                            "OnDisconnection Fixture.C mode=0", "released Fixture.C"));
    EXPECT_EQ(errors().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectionFailureTest,
    ::testing::Values(
        ConnectionFailureCase{"FailingHresult", "80004005",
                              "OnConnection failed with HRESULT 0x80004005"},
        ConnectionFailureCase{"HostError", "throw",
                              "OnConnection threw an exception: fixture refused OnConnection"},
        ConnectionFailureCase{"StandardException", "throwstd",
                              "OnConnection threw an exception: fixture broke in OnConnection"},
        ConnectionFailureCase{"UnknownException", "throwint",
                              "OnConnection threw an exception: an exception of unknown type"}),
    [](const auto& info) { return std::string(info.param.name); });

// The other calls: a failure is reported and the sequence goes on for this
// add-in and the next.
struct LaterFailureCase {
    const char* name;
    const char* method;
    const char* action;
    std::string reason;
};

void PrintTo(const LaterFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class LaterFailureTest : public AddInManagerTest,
                         public ::testing::WithParamInterface<LaterFailureCase> {};

TEST_P(LaterFailureTest, IsReportedAndTheLifecycleCompletes) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    registerAddIn({"Fixture.C", "Fixture C", 3});
    const std::string fail =
        std::string("Fixture.A:") + GetParam().method + "=" + GetParam().action;
    ASSERT_EQ(setenv("QUILLET_FIXTURE_FAIL", fail.c_str(), 1), 0);

    manager().startUp();
    manager().shutDown();

    EXPECT_THAT(errors(), ElementsAre("The add-in \"Fixture A\" (Fixture.A) reported an error: " +
                                      GetParam().reason + "."));
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.A mode=1 app=null",
                            "OnConnection Fixture.C mode=1 app=null", "OnStartupComplete Fixture.A",
                            "OnStartupComplete Fixture.C", "OnBeginShutdown Fixture.A",
                            "OnBeginShutdown Fixture.C", "OnDisconnection Fixture.A mode=0",
                            "released Fixture.A", "OnDisconnection Fixture.C mode=0",
                            "released Fixture.C"));
    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LaterFailureTest,
    ::testing::Values(
        LaterFailureCase{"StartupCompleteFails", "OnStartupComplete", "80004005",
                         "OnStartupComplete failed with HRESULT 0x80004005"},
        LaterFailureCase{"StartupCompleteThrows", "OnStartupComplete", "throwint",
                         "OnStartupComplete threw an exception: an exception of unknown type"},
        LaterFailureCase{"BeginShutdownThrows", "OnBeginShutdown", "throw",
                         "OnBeginShutdown threw an exception: fixture refused OnBeginShutdown"},
        LaterFailureCase{"DisconnectionFails", "OnDisconnection", "8000FFFF",
                         "OnDisconnection failed with HRESULT 0x8000FFFF"},
        LaterFailureCase{"DisconnectionThrows", "OnDisconnection", "throwstd",
                         "OnDisconnection threw an exception: fixture broke in OnDisconnection"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddInManagerTest, AFailedUserDisconnectIsReportedAndStillDisconnects) {
    registerAddIn({"Fixture.A", "Fixture A", 3});
    ASSERT_EQ(setenv("QUILLET_FIXTURE_FAIL", "Fixture.A:OnDisconnection=throw", 1), 0);
    manager().startUp();
    EXPECT_TRUE(manager().disconnect(u"Fixture.A"));
    EXPECT_THAT(errors(), ElementsAre("The add-in \"Fixture A\" (Fixture.A) reported an error: "
                                      "OnDisconnection threw an exception: fixture refused "
                                      "OnDisconnection."));
    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
    EXPECT_EQ(loadBehavior("Fixture.A"), 2u);
}

// An application that lets a test act while an add-in is inside
// OnConnection: the fixture asks for the application's typeName there.
class CallbackApplication final : public com::Object<host::Application> {
public:
    explicit CallbackApplication(std::function<void()> during) : m_during(std::move(during)) {}

    std::u16string typeName() override {
        if (auto during = std::exchange(m_during, nullptr))
            during();
        return u"Application";
    }
    host::ComPtr<host::Sheet> ActiveSheet() override { return {}; }
    host::ComPtr<host::Workbook> ActiveWorkbook() override { return {}; }
    host::ComPtr<host::Window> ActiveWindow() override { return {}; }
    host::ComPtr<host::Dispatch> Selection() override { return {}; }
    host::ComPtr<host::Range> ActiveCell() override { unavailable(); }
    bool ScreenUpdating() override { return true; }
    void setScreenUpdating(bool) override {}
    bool EnableEvents() override { return true; }
    void setEnableEvents(bool) override {}
    std::int32_t Calculation() override { return host::xlCalculationAutomatic; }
    void setCalculation(std::int32_t) override {}
    std::u16string Proper(std::u16string_view) override { unavailable(); }
    host::ComPtr<host::WorksheetFunction> WorksheetFunction() override { unavailable(); }
    host::ComPtr<host::CommandBars> CommandBars() override { unavailable(); }
    void advise(host::ApplicationEvents*) override {}
    void unadvise(host::ApplicationEvents*) noexcept override {}

private:
    [[noreturn]] static void unavailable() {
        throw host::Error(host::kFailed, host::text::kApplicationDefined);
    }
    std::function<void()> m_during;
};

TEST_F(AddInManagerTest, RequestsAboutAnAddInInsideItsOwnConnectionAreRefused) {
    registerAddIn({"Fixture.A", "Fixture A", 2});
    bool innerConnect = true;
    bool innerDisconnect = true;
    bool connectedInside = true;
    auto app = com::make<CallbackApplication>([&] {
        innerConnect = manager().connect(u"Fixture.A");
        innerDisconnect = manager().disconnect(u"Fixture.A");
        connectedInside = manager().isConnected(u"Fixture.A");
    });

    EXPECT_TRUE(manager(app.get()).connect(u"Fixture.A"));

    EXPECT_FALSE(innerConnect);
    EXPECT_FALSE(innerDisconnect);
    EXPECT_FALSE(connectedInside);
    EXPECT_TRUE(manager().isConnected(u"Fixture.A"));
    EXPECT_THAT(fixtureLog(), ElementsAre("OnConnection Fixture.A mode=0 app=Application"));
    EXPECT_THAT(errors(), IsEmpty());
    endManager();
}

TEST_F(AddInManagerTest, AnAddInConnectingWhileTheHostShutsDownIsDisconnectedAtOnce) {
    registerAddIn({"Fixture.A", "Fixture A", 2});
    auto app = com::make<CallbackApplication>([&] { manager().shutDown(); });

    EXPECT_FALSE(manager(app.get()).connect(u"Fixture.A"));

    EXPECT_FALSE(manager().isConnected(u"Fixture.A"));
    EXPECT_THAT(fixtureLog(),
                ElementsAre("OnConnection Fixture.A mode=0 app=Application",
                            "OnDisconnection Fixture.A mode=0", "released Fixture.A"));
    EXPECT_THAT(errors(), IsEmpty());
    endManager();
}

} // namespace
} // namespace quillet::hosting::test
