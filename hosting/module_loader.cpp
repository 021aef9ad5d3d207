#include "hosting/module_loader.h"

#include <QFile>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "host/error.h"
#include "hosting/process.h"
#include "platform/registry/key_layout.h"
#include "platform/text/qstring.h"

namespace quillet::hosting {

namespace {

std::u16string fromLocal(const char* text) {
    return text::fromQString(fromTerminal(text ? text : "unknown error"));
}

// The registry refuses to read a value of the other type as this one; for
// us that is a malformed registration, said in words.
QString textValue(const registry::Tree& tree, const QString& key, const QString& what) {
    std::optional<QString> text;
    try {
        text = tree.stringValue(key, QString());
    } catch (const registry::RegistryError&) {
        throw LoadFailure(
            text::fromQString(QStringLiteral("the default value of %1 is not text").arg(key)));
    }
    if (!text || text->isEmpty())
        throw LoadFailure(
            text::fromQString(QStringLiteral("no %1 is registered (%2)").arg(what, key)));
    return *text;
}

} // namespace

LoadFailure::LoadFailure(std::u16string reason)
    : std::runtime_error(quillet::text::toQString(reason).toStdString()),
      m_reason(std::move(reason)) {
}

ServerLocation locateServer(const registry::Tree& tree, const QString& progId) {
    const QString clsidKey = registry::progIdClsidKey(progId);
    const QString clsidText = textValue(tree, clsidKey, QStringLiteral("class identifier"));
    const std::optional<com::GUID> clsid = com::parseGuid(text::fromQString(clsidText));
    if (!clsid)
        throw LoadFailure(text::fromQString(
            QStringLiteral("the class identifier \"%1\" is malformed").arg(clsidText)));

    const QString serverKey = registry::inprocServerKey(*clsid);
    const QString path = textValue(tree, serverKey, QStringLiteral("module"));
    if (!path.startsWith(u'/'))
        throw LoadFailure(text::fromQString(
            QStringLiteral("the module path \"%1\" is not an absolute path").arg(path)));
    return {*clsid, path};
}

com::ComPtr<host::IDTExtensibility2> createAddInObject(const ServerLocation& location,
                                                       std::vector<void*>& modules) {
    const QString& path = location.modulePath;
    const QByteArray nativePath = QFile::encodeName(path);
    // dlopen reads whatever it is given: a FIFO would hang the host, a
    // device or a folder fail with a less clear word.
    struct stat status;
    if (::stat(nativePath.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        throw LoadFailure(
            text::fromQString(QStringLiteral("the module \"%1\" is not a regular file").arg(path)));
    dlerror();
    void* module = dlopen(nativePath.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        throw LoadFailure(
            text::fromQString(QStringLiteral("the module \"%1\" could not be loaded: ").arg(path)) +
            fromLocal(dlerror()));
    // Never closed: objects and code of the module may be referenced until
    // the process ends.
    modules.push_back(module);

    dlerror();
    void* symbol = dlsym(module, kDllGetClassObject);
    if (!symbol)
        throw LoadFailure(
            text::fromQString(
                QStringLiteral("the module \"%1\" has no entry point DllGetClassObject: ")
                    .arg(path)) +
            fromLocal(dlerror()));
    DllGetClassObjectFunction getClassObject = nullptr;
    static_assert(sizeof getClassObject == sizeof symbol);
    std::memcpy(&getClassObject, &symbol, sizeof symbol);

    com::ComPtr<com::IClassFactory> factory;
    com::HRESULT hr = com::E_FAIL;
    try {
        hr = getClassObject(location.clsid, com::IClassFactory::iid, factory.putVoid());
    } catch (...) {
        throw LoadFailure(
            u"DllGetClassObject threw an exception: " +
            host::describeException(std::current_exception(), u"an exception of unknown type"));
    }
    if (com::FAILED(hr))
        throw LoadFailure(u"DllGetClassObject failed with HRESULT " + formatHresult(hr));
    if (!factory)
        throw LoadFailure(u"DllGetClassObject returned no class factory");

    com::ComPtr<host::IDTExtensibility2> object;
    try {
        hr = factory->CreateInstance(nullptr, host::IDTExtensibility2::iid, object.putVoid());
    } catch (...) {
        throw LoadFailure(
            u"the class factory threw an exception: " +
            host::describeException(std::current_exception(), u"an exception of unknown type"));
    }
    if (hr == com::E_NOINTERFACE)
        throw LoadFailure(u"the object does not support IDTExtensibility2 (HRESULT " +
                          formatHresult(hr) + u")");
    if (com::FAILED(hr))
        throw LoadFailure(u"the class factory failed with HRESULT " + formatHresult(hr));
    if (!object)
        throw LoadFailure(u"the class factory returned no object");
    return object;
}

std::u16string formatHresult(com::HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return text::fromQString(QString::fromLatin1(text));
}

} // namespace quillet::hosting
