/*
 * Writes and removes the add-in's per-user registration. The entries are built as plain data from
 * the identifiers in connect.h and written in one update, while removal works from a separate list
 * of subtrees. The two must be kept in step: an entry added outside those subtrees would stay
 * behind after unregistering.
 */
#include "addin/registration.h"

#include "addin/connect.h"
#include "platform/registry/key_layout.h"
#include "platform/toolkit/text.h"

namespace quillet::addin {

namespace {

QString guid(const com::GUID& id) {
    return QString::fromStdString(com::formatGuid(id));
}

} // namespace

namespace {

QString clsidKey() {
    return registry::classKey(kConnectClsid);
}
QString progIdKey() {
    return registry::progIdKey(toolkit::toQString(kProgId));
}
QString typeLibKey() {
    return registry::typeLibKey(kTypeLibId);
}
QString addInKey() {
    return registry::addInKey(toolkit::toQString(kProgId));
}

} // namespace

std::vector<RegistryEntry> registrationEntries(const QString& modulePath) {
    const QString progId = toolkit::toQString(kProgId);
    // Below the version come the language and the platform: 0 is the neutral language, so the
    // library's path lands under \1.0\0\linux.
    const QString typeLibVersion = typeLibKey() + QStringLiteral("\\1.0");
    // An empty name sets the key's default value. The module's path is stored as given, so a moved
    // file has to be registered again. LoadBehavior 3 is 1 for connected plus 2 for load at
    // startup.
    return {
        {clsidKey(), {}, QStringLiteral("Connect")},
        {clsidKey() + QStringLiteral("\\InprocServer32"), {}, modulePath},
        {clsidKey() + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
         QStringLiteral("Apartment")},
        {clsidKey() + QStringLiteral("\\ProgID"), {}, progId},
        {clsidKey() + QStringLiteral("\\TypeLib"), {}, guid(kTypeLibId)},
        {registry::progIdClsidKey(toolkit::toQString(kProgId)), {}, guid(kConnectClsid)},
        {typeLibVersion, {}, QStringLiteral("Quillet add-in")},
        {typeLibVersion + QStringLiteral("\\0\\linux"), {}, modulePath},
        {registry::interfaceKey(_Connect::iid), {}, QStringLiteral("_Connect")},
        {addInKey(), QStringLiteral("FriendlyName"), QStringLiteral("Quillet for Excel")},
        {addInKey(), QStringLiteral("Description"), QStringLiteral("Quillet add-in")},
        {addInKey(), QStringLiteral("LoadBehavior"), std::uint32_t{3}},
    };
}

QStringList registrationSubtrees() {
    return {clsidKey(), progIdKey(), typeLibKey(), registry::interfaceKey(_Connect::iid),
            addInKey()};
}

void registerServer(const registry::Registry& registry, const QString& modulePath) {
    // Built before the update begins, so a failure here leaves the registry untouched.
    const auto entries = registrationEntries(modulePath);
    registry.update([&](registry::Tree& tree) {
        for (const RegistryEntry& entry : entries) {
            // The type held by the variant picks the kind of value written: text becomes a string,
            // a number a DWORD, as for LoadBehavior.
            if (const auto* text = std::get_if<QString>(&entry.value))
                tree.setString(entry.key, entry.name, *text);
            else
                tree.setDword(entry.key, entry.name, std::get<std::uint32_t>(entry.value));
        }
    });
}

void unregisterServer(const registry::Registry& registry) {
    // Only the registration's own keys go: the keys above them (Classes\CLSID,
    // the host's Addins key) may have been there before, empty or not.
    const QStringList subtrees = registrationSubtrees();
    registry.update([&](registry::Tree& tree) {
        for (const QString& key : subtrees)
            tree.deleteKey(key);
    });
}

} // namespace quillet::addin
