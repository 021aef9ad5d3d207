#pragma once

#include <vector>

#include "host/object_base.h"

namespace quillet::host {

// Values of the host's published enumerations. Plain enums with a fixed
// underlying type: a host may pass a value that has no name here.
enum ext_ConnectMode : std::int32_t {
    ext_cm_AfterStartup = 0,
    ext_cm_Startup = 1,
    ext_cm_External = 2,
    ext_cm_CommandLine = 3,
};

enum ext_DisconnectMode : std::int32_t {
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

// The array argument every method carries; no host fills it.
using CustomArray = std::vector<std::u16string>;

// What a COM add-in implements so the host can connect it. The arguments
// are borrowed for the call (AddRef to keep them). No exception may leave
// these methods: they report by HRESULT.
class IDTExtensibility2 : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");

    // Application: the host's Application (may be null); AddInInst: its AddIn.
    virtual com::HRESULT OnConnection(Dispatch* Application, ext_ConnectMode ConnectMode,
                                      Dispatch* AddInInst, CustomArray& custom) = 0;
    virtual com::HRESULT OnDisconnection(ext_DisconnectMode RemoveMode, CustomArray& custom) = 0;
    virtual com::HRESULT OnAddInsUpdate(CustomArray& custom) = 0;
    virtual com::HRESULT OnStartupComplete(CustomArray& custom) = 0;
    virtual com::HRESULT OnBeginShutdown(CustomArray& custom) = 0;

protected:
    ~IDTExtensibility2() = default;
};

} // namespace quillet::host
