// Registering and unregistering the module through its own entry points.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>

#include "tests/addin/module_fixture.h"

namespace quillet::addin::moduletest {
namespace {

// The key paths name no hive and spell the identifiers out as text, so a changed identifier in the
// module shows up here as a failed expectation.
const QString kClsidKey =
    QStringLiteral("Software\\Classes\\CLSID\\{4EEAA8EB-43CB-4021-A657-F707A303725D}");
const QString kTypeLibKey =
    QStringLiteral("Software\\Classes\\TypeLib\\{4653619D-73ED-49CB-A4E0-C6E67DE07BB9}\\1.0");
const QString kAddInKey =
    QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins\\Quillsheet.Connect");

// realpath with a null buffer allocates its result with malloc, hence the free deleter. It
// resolves links, so the result can be compared with the path the module registers for itself. If
// the file can't be resolved the result is an empty string, which the caller has to rule out.
QString realModulePath() {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(QUILLET_MODULE_PATH, nullptr),
                                                         &std::free);
    return resolved ? QFile::decodeName(resolved.get()) : QString();
}

class RegistrationTest : public ModuleTest {
protected:
    // The tests call registerServer themselves and need an untouched registry first: one takes its
    // snapshot before registering, another expects no keys at all.
    bool registersInSetUp() const override { return false; }
};

TEST_F(RegistrationTest, WritesTheClassTypeLibraryInterfaceAndAddInKeys) {
    ASSERT_EQ(entry.registerServer(), com::S_OK);
    const registry::Tree tree = reg().read();
    const QString path = realModulePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(tree.stringValue(kClsidKey + "\\InprocServer32", {}), path);
    EXPECT_EQ(tree.stringValue(kClsidKey + "\\InprocServer32", "ThreadingModel"),
              QStringLiteral("Apartment"));
    EXPECT_EQ(tree.stringValue(kClsidKey + "\\ProgID", {}), QStringLiteral("Quillsheet.Connect"));
    EXPECT_EQ(tree.stringValue(kClsidKey + "\\TypeLib", {}),
              QStringLiteral("{4653619D-73ED-49CB-A4E0-C6E67DE07BB9}"));
    EXPECT_EQ(tree.stringValue("Software\\Classes\\Quillsheet.Connect\\CLSID", {}),
              QStringLiteral("{4EEAA8EB-43CB-4021-A657-F707A303725D}"));
    EXPECT_EQ(tree.stringValue(kTypeLibKey, {}), QStringLiteral("Quillet add-in"));
    EXPECT_EQ(tree.stringValue(kTypeLibKey + "\\0\\linux", {}), path);
    EXPECT_EQ(tree.stringValue(
                  "Software\\Classes\\Interface\\{7459CE45-1D33-412C-AF1D-40D9FE90290D}", {}),
              QStringLiteral("_Connect"));
    EXPECT_EQ(tree.stringValue(kAddInKey, "FriendlyName"), QStringLiteral("Quillet for Excel"));
    EXPECT_EQ(tree.stringValue(kAddInKey, "Description"), QStringLiteral("Quillet add-in"));
    EXPECT_EQ(tree.dwordValue(kAddInKey, "LoadBehavior"), 3u);
    // The host's own lookup agrees.
    const hosting::ServerLocation location =
        hosting::locateServer(tree, QStringLiteral("Quillsheet.Connect"));
    EXPECT_EQ(location.clsid, kClsid);
    EXPECT_EQ(location.modulePath, path);
}

TEST_F(RegistrationTest, RegisteringTwiceChangesNothing) {
    ASSERT_EQ(entry.registerServer(), com::S_OK);
    const registry::Tree once = reg().read();
    ASSERT_EQ(entry.registerServer(), com::S_OK);
    // Whole trees are compared, so an extra key or altered value from the second call fails the
    // test as well as a lost one.
    EXPECT_EQ(reg().read(), once);
}

// What the registry held before registering; unregistering must give it
// back exactly, file and all.
struct Before {
    // Also the suffix of the generated test name, so it must be unique and made of letters, digits
    // or underscores. The test treats the name "Empty" specially.
    const char* name;
    std::function<void(registry::Tree&)> fill;
};

const Before kBefore[] = {
    {"Empty",
     [](registry::Tree&) {
     }},
    {"Neighbours",
     [](registry::Tree& t) {
         // These entries share parent keys with the add-in's own, so an unregistration that
         // removed a parent with its whole content would lose them.
         t.setString("Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}"
                     "\\InprocServer32",
                     {}, "/opt/other/libother.so");
         t.setString("Software\\Classes\\Other.Connect\\CLSID", {},
                     "{11111111-2222-3333-4444-555555555555}");
         t.setString("Software\\Microsoft\\Office\\Excel\\Addins\\Other.Connect", "FriendlyName",
                     "Other");
         t.setDword("Software\\Microsoft\\Office\\Excel\\Addins\\Other.Connect", "LoadBehavior", 2);
         t.setString("Software\\VB and VBA Program Settings\\Quillet\\Settings", "DisplayOnConnect",
                     "1");
     }},
    {"EmptyAncestors",
     [](registry::Tree& t) {
         // Keys above ours that someone made before: they are not ours to
         // delete, empty or not.
         t.createKey("Software\\Microsoft\\Office\\Excel\\Addins");
         t.createKey("Software\\Classes\\CLSID");
     }},
};

class RoundTripTest : public RegistrationTest, public ::testing::WithParamInterface<Before> {};

TEST_P(RoundTripTest, UnregisteringLeavesTheRegistryAsItWas) {
    const bool empty = std::string(GetParam().name) == "Empty";
    if (!empty)
        reg().update(GetParam().fill);
    QFile file(reg().filePath());
    QByteArray before;
    if (!empty) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = file.readAll();
        file.close();
    }
    const registry::Tree beforeTree = reg().read();

    ASSERT_EQ(entry.registerServer(), com::S_OK);
    ASSERT_TRUE(reg().read().hasKey(kAddInKey));
    ASSERT_EQ(entry.unregisterServer(), com::S_OK);

    EXPECT_EQ(reg().read(), beforeTree);
    if (!empty) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    } else {
        EXPECT_FALSE(file.exists()) << "a registry without keys is no file";
    }
    // And the host no longer finds the add-in.
    EXPECT_THROW(hosting::locateServer(reg().read(), QStringLiteral("Quillsheet.Connect")),
                 hosting::LoadFailure);
}

INSTANTIATE_TEST_SUITE_P(Registries, RoundTripTest, ::testing::ValuesIn(kBefore),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, WhatOthersPutInsideOurKeysGoesWithThem) {
    ASSERT_EQ(entry.registerServer(), com::S_OK);
    // Neither this value nor the subkey below comes from registration. Unregistering has to remove
    // the keys as whole trees, not just the values the module wrote.
    reg().setString(kAddInKey, "CommandLineSafe", "yes");
    reg().setString(kClsidKey + "\\Implemented Categories", {}, "x");
    ASSERT_EQ(entry.unregisterServer(), com::S_OK);
    const registry::Tree tree = reg().read();
    EXPECT_FALSE(tree.hasKey(kAddInKey));
    EXPECT_FALSE(tree.hasKey(kClsidKey));
}

TEST_F(RegistrationTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
    EXPECT_EQ(entry.unregisterServer(), com::S_OK);
    // An empty path asks for the keys at the root, so even a leftover parent key would be found.
    EXPECT_TRUE(reg().read().subkeys({}).isEmpty());
}

TEST_F(RegistrationTest, AnUnreadableRegistryIsAFailureNotASuccess) {
    QFile file(reg().filePath());
    // Nothing has been registered yet, so the directory may not exist, and opening a QFile for
    // writing doesn't create it.
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a registry file\n");
    file.close();
    EXPECT_TRUE(com::FAILED(entry.registerServer()));
    EXPECT_TRUE(com::FAILED(entry.unregisterServer()));
    // The file was not overwritten.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("this is not a registry file\n"));
}

} // namespace
} // namespace quillet::addin::moduletest
