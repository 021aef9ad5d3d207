/*
 * Builds registry paths as plain strings, without a root key and without reading the registry.
 * Longer keys extend the shorter ones, so a changed prefix carries through to its subkeys. Names
 * are inserted as given, so a backslash in one adds a level.
 */
#include "platform/registry/key_layout.h"

namespace quillet::registry {

namespace {

// Ends in a backslash, so the next part is appended directly.
const QString kClasses = QStringLiteral("Software\\Classes\\");

QString braced(const com::GUID& id) {
    return QString::fromStdString(com::formatGuid(id));
}

} // namespace

QString classKey(const com::CLSID& clsid) {
    return kClasses + QStringLiteral("CLSID\\") + braced(clsid);
}

QString inprocServerKey(const com::CLSID& clsid) {
    return classKey(clsid) + QStringLiteral("\\InprocServer32");
}

QString progIdKey(const QString& progId) {
    return kClasses + progId;
}

QString progIdClsidKey(const QString& progId) {
    return progIdKey(progId) + QStringLiteral("\\CLSID");
}

QString typeLibKey(const com::GUID& libid) {
    return kClasses + QStringLiteral("TypeLib\\") + braced(libid);
}

QString interfaceKey(const com::IID& iid) {
    return kClasses + QStringLiteral("Interface\\") + braced(iid);
}

QString calcCommandBarKey(const QString& bar) {
    return QStringLiteral("Software\\Quillet\\Calc\\Command Bars\\") + bar;
}

QString addInsKey() {
    return QStringLiteral("Software\\Microsoft\\Office\\Excel\\Addins");
}

QString addInKey(const QString& progId) {
    return addInsKey() + u'\\' + progId;
}

QString settingsKey(const QString& app, const QString& section) {
    // Both markers are filled in one pass, so an app named "%2" stays literal.
    return QStringLiteral("Software\\VB and VBA Program Settings\\%1\\%2").arg(app, section);
}

} // namespace quillet::registry
