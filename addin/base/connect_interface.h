#pragma once

#include "addin/base/variant_bool.h"
#include "host/command_bars.h"
#include "host/extensibility.h"
#include "host/object_base.h"

namespace quillet::addin {

// The add-in class's default interface. The order of the members is the
// order of the vtable slots after the dispatch part; keep it.
class _Connect : public host::Dispatch {
public:
    using Base = host::Dispatch;
    static constexpr com::IID iid = com::makeGuid("{7459CE45-1D33-412C-AF1D-40D9FE90290D}");

    virtual VariantBool FormDisplayed() = 0;
    virtual void setFormDisplayed(VariantBool displayed) = 0;
    // The host Application of the last connection; empty before the first
    // connection and after a disconnection.
    virtual com::ComPtr<host::Dispatch> OfficeApp() = 0;
    virtual void setOfficeApp(com::ComPtr<host::Dispatch> application) = 0;
    // The Format menu's button, found by its tag or added; empty after a
    // failure, which it has already reported to the person.
    virtual com::ComPtr<host::CommandBarButton>
    CreateAddInCommandBarButton(host::Dispatch* Application, host::ext_ConnectMode ConnectMode,
                                host::Dispatch* AddInInst) = 0;
    // Neither reports a failure.
    virtual void Hide() = 0;
    virtual void Show() = 0;

protected:
    ~_Connect() = default;
};

} // namespace quillet::addin
