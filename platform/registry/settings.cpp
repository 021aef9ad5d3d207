/*
 * Stores named texts as registry values, where application and section form the key path and the
 * setting's key is the value name. Names are checked before the registry is touched; the registry
 * then does the reading, locking and saving.
 */
#include "platform/registry/settings.h"

#include "platform/registry/key_layout.h"

namespace quillet::registry {

namespace {

void checkPart(const QString& part, const char* what) {
    if (part.isEmpty()) {
        throw RegistryError(
            QStringLiteral("the settings %1 name must not be empty").arg(QLatin1StringView(what)));
    }
    // Without this, application A\B with section C and application A with section B\C would share
    // one key.
    if (part.contains(u'\\')) {
        throw RegistryError(QStringLiteral("the settings %1 name \"%2\" must not contain '\\'")
                                .arg(QLatin1StringView(what), part));
    }
}

} // namespace

QString settingsKeyPath(const QString& app, const QString& section) {
    checkPart(app, "application");
    checkPart(section, "section");
    return settingsKey(app, section);
}

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue, const Registry& registry) {
    const QString keyPath = settingsKeyPath(app, section);
    checkPart(key, "key");
    // The default covers only a missing key or value: a stored empty text comes back empty, and a
    // dword throws.
    return registry.read().stringValue(keyPath, key).value_or(defaultValue);
}

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value, const Registry& registry) {
    const QString keyPath = settingsKeyPath(app, section);
    checkPart(key, "key");
    registry.setString(keyPath, key, value);
}

bool DeleteSetting(const QString& app, const QString& section, const QString& key,
                   const Registry& registry) {
    const QString keyPath = settingsKeyPath(app, section);
    checkPart(key, "key");
    // The section's key stays, even when this was its last value.
    return registry.deleteValue(keyPath, key);
}

bool DeleteSetting(const QString& app, const QString& section, const Registry& registry) {
    return registry.deleteKey(settingsKeyPath(app, section));
}

} // namespace quillet::registry
