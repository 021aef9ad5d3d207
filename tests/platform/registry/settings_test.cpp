// The settings store on top of the registry file.

#include "platform/registry/settings.h"

#include "registry_fixture.h"

#include <QDir>
#include <QFileInfo>

#include "tests/support/file_touches.h"

namespace quillet::registry::test {
namespace {

// The names are spelled in the exact case that the listing checks expect back, since those compare
// QStringLists case-sensitively.
const QString kApp = QStringLiteral("Quillet");
const QString kSection = QStringLiteral("Settings");
const QString kKey = QStringLiteral("DisplayOnConnect");
// The registry key that kApp and kSection map to: a fixed prefix, then the application, then the
// section. Reading here directly bypasses the settings functions and checks what they stored.
const QString kKeyPath = QStringLiteral("Software\\VB and VBA Program Settings\\Quillet\\Settings");

class SettingsTest : public RegistryTest {};

TEST_F(SettingsTest, AbsentSettingGivesTheDefault) {
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("0"), registry()),
              QStringLiteral("0"));
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, {}, registry()), QString());
    // Something else in the same section is not this setting.
    SaveSetting(kApp, kSection, QStringLiteral("Other"), QStringLiteral("1"), registry());
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("0"), registry()),
              QStringLiteral("0"));
}

// A settings write reads the file once and replaces it once; one that
// changes nothing only reads it.
TEST_F(SettingsTest, AWriteReadsAndReplacesTheFileOnce) {
    SaveSetting(kApp, kSection, QStringLiteral("Other"), QStringLiteral("1"), registry());
    quillet::test::FileTouches touches(QFileInfo(path()).absolutePath().toStdString(), "hkcu.reg");
    SaveSetting(kApp, kSection, kKey, QStringLiteral("1"), registry());
    auto counts = touches.take();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.replacements, 1);
    SaveSetting(kApp, kSection, kKey, QStringLiteral("1"), registry());
    counts = touches.take();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.replacements, 0);
}

// Each pass saves over the value before it, so replacement is tested along with storage. Trimming
// or a conversion to a number would change " 1" or "01", and the empty string must come back as a
// stored value, not as "default".
TEST_F(SettingsTest, SavedTextComesBackExactlyUnderItsKey) {
    for (const QString& value : {QStringLiteral("1"), QStringLiteral(" 1"), QStringLiteral("01"),
                                 QStringLiteral("true"), QString(), QStringLiteral("0")}) {
        SCOPED_TRACE(value.toStdString());
        SaveSetting(kApp, kSection, kKey, value, registry());
        EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("default"), registry()), value);
        // Reads through a second Registry on the same path, so the value must already have reached
        // the file.
        EXPECT_EQ(Registry(path()).read().stringValue(kKeyPath, kKey), value);
    }
    // Six saves leave one application key and one value name: saving replaces and does not add.
    EXPECT_EQ(registry().read().subkeys(QStringLiteral("Software\\VB and VBA Program Settings")),
              QStringList{kApp});
    EXPECT_EQ(registry().read().valueNames(kKeyPath), QStringList{kKey});
}

// The second save differs from the first only in case, so it overwrites "1" with "0". The listing
// still shows the spelling of the first save.
TEST_F(SettingsTest, NamesIgnoreCase) {
    SaveSetting(kApp, kSection, kKey, QStringLiteral("1"), registry());
    EXPECT_EQ(GetSetting(QStringLiteral("QUILLET"), QStringLiteral("settings"),
                         QStringLiteral("displayonconnect"), QStringLiteral("0"), registry()),
              QStringLiteral("1"));
    SaveSetting(QStringLiteral("quillet"), QStringLiteral("SETTINGS"),
                QStringLiteral("DISPLAYONCONNECT"), QStringLiteral("0"), registry());
    EXPECT_EQ(registry().read().valueNames(kKeyPath), QStringList{kKey});
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("x"), registry()),
              QStringLiteral("0"));
}

TEST_F(SettingsTest, DeleteOneSettingOrAWholeSection) {
    SaveSetting(kApp, kSection, kKey, QStringLiteral("1"), registry());
    SaveSetting(kApp, kSection, QStringLiteral("Other"), QStringLiteral("2"), registry());
    SaveSetting(kApp, QStringLiteral("Elsewhere"), kKey, QStringLiteral("3"), registry());

    // The result tells whether anything was removed: true the first time, false once the value is
    // gone. The neighbour "Other" must survive.
    EXPECT_TRUE(DeleteSetting(kApp, kSection, kKey, registry()));
    EXPECT_FALSE(DeleteSetting(kApp, kSection, kKey, registry()));
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("0"), registry()),
              QStringLiteral("0"));
    EXPECT_EQ(GetSetting(kApp, kSection, QStringLiteral("Other"), {}, registry()),
              QStringLiteral("2"));

    // Without a key name the whole section goes, "Other" included, while the same key name under
    // "Elsewhere" keeps its "3".
    EXPECT_TRUE(DeleteSetting(kApp, kSection, registry()));
    EXPECT_FALSE(registry().read().hasKey(kKeyPath));
    EXPECT_EQ(
        GetSetting(kApp, kSection, QStringLiteral("Other"), QStringLiteral("gone"), registry()),
        QStringLiteral("gone"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("Elsewhere"), kKey, {}, registry()),
              QStringLiteral("3"));
    EXPECT_FALSE(DeleteSetting(kApp, kSection, registry()));
}

// Application and section become parts of a key path, so a backslash would add a level and an
// empty name would drop one. Each case spoils one name and leaves the other two valid, which shows
// that all three are checked by saving, reading and deleting alike.
TEST_F(SettingsTest, NamesThatWouldReachAnotherKeyAreRefused) {
    struct Case {
        QString app;
        QString section;
        QString key;
    };
    const Case cases[] = {
        {QStringLiteral("Quillet\\..\\Other"), kSection, kKey},
        {kApp, QStringLiteral("Settings\\Sub"), kKey},
        {kApp, kSection, QStringLiteral("a\\b")},
        {QString(), kSection, kKey},
        {kApp, QString(), kKey},
        {kApp, kSection, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.app + u'|' + c.section + u'|' + c.key).toStdString());
        EXPECT_THROW(SaveSetting(c.app, c.section, c.key, QStringLiteral("1"), registry()),
                     RegistryError);
        EXPECT_THROW(GetSetting(c.app, c.section, c.key, QStringLiteral("0"), registry()),
                     RegistryError);
        EXPECT_THROW(DeleteSetting(c.app, c.section, c.key, registry()), RegistryError);
    }
    // The refusals come before any write, so not even an empty registry file is left behind.
    EXPECT_EQ(fileBytes(), std::nullopt);
}

// A value of another type counts as present. Handing back "0" here would hide that the setting
// exists but cannot be read as text.
TEST_F(SettingsTest, ANumberWhereTextBelongsIsAnErrorNotTheDefault) {
    registry().setDword(kKeyPath, kKey, 1);
    EXPECT_THROW(GetSetting(kApp, kSection, kKey, QStringLiteral("0"), registry()), RegistryError);
}

TEST_F(SettingsTest, DefaultsToThePerUserRegistry) {
    const EnvGuard guard({"XDG_CONFIG_HOME"});
    // Changes the environment of the whole process, so the guard above has to exist first.
    qputenv("XDG_CONFIG_HOME", dirPath().toLocal8Bit());

    // With no registry argument, saving, reading and deleting must all settle on the same file,
    // quillet/hkcu.reg below XDG_CONFIG_HOME.
    SaveSetting(kApp, kSection, kKey, QStringLiteral("1"));
    const QString userFile = QDir(dirPath()).filePath(QStringLiteral("quillet/hkcu.reg"));
    EXPECT_EQ(Registry(userFile).read().stringValue(kKeyPath, kKey), QStringLiteral("1"));
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_TRUE(DeleteSetting(kApp, kSection, kKey));
    EXPECT_EQ(GetSetting(kApp, kSection, kKey, QStringLiteral("0")), QStringLiteral("0"));
}

} // namespace
} // namespace quillet::registry::test
