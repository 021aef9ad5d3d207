#pragma once

#include "host/object_base.h"

namespace quillet::host {

// The host's object for one COM add-in, passed to OnConnection; typeName "COMAddIn".
class AddIn : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{E39D21BB-A71C-4AB8-B652-3D5734A864DC}");

    // "Quillsheet.Connect".
    virtual std::u16string ProgId() = 0;
    // The friendly name it is registered with.
    virtual std::u16string Description() = 0;

protected:
    ~AddIn() = default;
};

} // namespace quillet::host
