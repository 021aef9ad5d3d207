// Built like an add-in module (hidden visibility, only C entry points
// exported) to check that host errors and COM objects cross the boundary.
#include "host/error.h"
#include "host/object_base.h"
#include "platform/com/object.h"

namespace {

class ModuleObject final : public quillet::com::Object<quillet::host::Dispatch> {
public:
    explicit ModuleObject(int* alive) : m_alive(alive) { ++*m_alive; }
    ~ModuleObject() override { --*m_alive; }
    std::u16string typeName() override { return u"ModuleObject"; }

private:
    int* m_alive;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void quilletTestThrow() {
    throw quillet::host::Error(quillet::host::kNoCellsFound, u"No cells were found.");
}

extern "C" __attribute__((visibility("default"))) quillet::com::HRESULT
quilletTestCreate(int* alive, void** object) {
    auto made = quillet::com::make<ModuleObject>(alive);
    return made->QueryInterface(quillet::com::IUnknown::iid, object);
}
