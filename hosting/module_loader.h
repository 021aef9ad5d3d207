#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/extensibility.h"
#include "platform/com/guid.h"
#include "platform/registry/tree.h"

namespace quillet::hosting {

// What an in-process server exports to hand out its class factories.
using DllGetClassObjectFunction = com::HRESULT (*)(const com::CLSID& clsid, const com::IID& iid,
                                                   void** object);

inline constexpr char kDllGetClassObject[] = "DllGetClassObject";

// Why an add-in's object could not be made, in words for the person who
// sees the report.
class LoadFailure : public std::runtime_error {
public:
    explicit LoadFailure(std::u16string reason);
    const std::u16string& reason() const noexcept { return m_reason; }

private:
    std::u16string m_reason;
};

// Where the registry says the class behind a ProgID lives.
struct ServerLocation {
    com::CLSID clsid;
    QString modulePath; // absolute
};

// Follows ProgID → CLSID → InprocServer32. Throws LoadFailure when a link
// is missing or malformed, or the module path is not absolute (a bare name
// would send dlopen searching the library path).
ServerLocation locateServer(const registry::Tree& tree, const QString& progId);

// Opens the module (kept open for the life of the process) and makes the
// class's object through its factory. `modules` collects the handle.
// Throws LoadFailure naming the step that failed.
com::ComPtr<host::IDTExtensibility2> createAddInObject(const ServerLocation& location,
                                                       std::vector<void*>& modules);

// "0x80004005".
std::u16string formatHresult(com::HRESULT hr);

} // namespace quillet::hosting
