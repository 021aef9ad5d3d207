#include "addin/registration.h"

#include "addin/connect.h"
#include "platform/toolkit/text.h"

namespace quillet::addin {

namespace {

QString guid(const com::GUID& id) {
    return QString::fromStdString(com::formatGuid(id));
}

} // namespace

std::vector<RegistryEntry> registrationEntries(const QString& modulePath) {
    const QString progId = toolkit::toQString(kProgId);
    const QString clsidKey = QStringLiteral("Software\\Classes\\CLSID\\") + guid(kConnectClsid);
    const QString typeLibKey =
        QStringLiteral("Software\\Classes\\TypeLib\\") + guid(kTypeLibId) + QStringLiteral("\\1.0");
    const QString addInKey =
        QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins\\") + progId;
    return {
        {clsidKey, {}, QStringLiteral("Connect")},
        {clsidKey + QStringLiteral("\\InprocServer32"), {}, modulePath},
        {clsidKey + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
         QStringLiteral("Apartment")},
        {clsidKey + QStringLiteral("\\ProgID"), {}, progId},
        {clsidKey + QStringLiteral("\\TypeLib"), {}, guid(kTypeLibId)},
        {QStringLiteral("Software\\Classes\\") + progId + QStringLiteral("\\CLSID"),
         {},
         guid(kConnectClsid)},
        {typeLibKey, {}, QStringLiteral("Quillet add-in")},
        {typeLibKey + QStringLiteral("\\0\\linux"), {}, modulePath},
        {QStringLiteral("Software\\Classes\\Interface\\") + guid(_Connect::iid),
         {},
         QStringLiteral("_Connect")},
        {addInKey, QStringLiteral("FriendlyName"), QStringLiteral("Quillet for Excel")},
        {addInKey, QStringLiteral("Description"), QStringLiteral("Quillet add-in")},
        {addInKey, QStringLiteral("LoadBehavior"), std::uint32_t{3}},
    };
}

void registerServer(const registry::Registry& registry, const QString& modulePath) {
    const auto entries = registrationEntries(modulePath);
    registry.update([&](registry::Tree& tree) {
        for (const RegistryEntry& entry : entries) {
            if (const auto* text = std::get_if<QString>(&entry.value))
                tree.setString(entry.key, entry.name, *text);
            else
                tree.setDword(entry.key, entry.name, std::get<std::uint32_t>(entry.value));
        }
    });
}

void unregisterServer(const registry::Registry& registry) {
    const auto entries = registrationEntries(QString());
    registry.update([&](registry::Tree& tree) {
        for (const RegistryEntry& entry : entries)
            tree.deleteValue(entry.key, entry.name);
        for (const RegistryEntry& entry : entries) {
            QString key = entry.key;
            while (!key.isEmpty() && tree.hasKey(key) && tree.valueNames(key).isEmpty() &&
                   tree.subkeys(key).isEmpty()) {
                tree.deleteKey(key);
                const qsizetype cut = key.lastIndexOf(u'\\');
                key = cut < 0 ? QString() : key.left(cut);
            }
        }
    });
}

} // namespace quillet::addin
