/*
 * Declares the COM class through which the host drives the add-in, with the identifiers it is
 * registered under. Connect answers two interfaces on one object: the host's connection calls and
 * the members the dialog uses to reach back. It holds the host application, the menu button and
 * the dialog between those calls, and a nested sink carries button clicks to it.
 */
#pragma once

#include <string>

#include "addin/base/connect_interface.h"
#include "addin/base/title.h"
#include "dialog/api.h"
#include "host/addin.h"
#include "host/application.h"
#include "host/command_bars.h"
#include "host/extensibility.h"
#include "platform/com/com_ptr.h"
#include "platform/com/event_ref.h"
#include "platform/com/object.h"

namespace quillet::dialog {
// A forward declaration is enough here because the destructor, which releases the dialog pointer,
// is defined in connect.cpp, where the full type is included.
class Form1;
}

namespace quillet::addin {

using com::ComPtr;

// Written by the registration and compared in DllGetClassObject. If it changes, existing
// registrations name a class the module no longer serves until it is registered again.
inline constexpr com::CLSID kConnectClsid = com::makeGuid("{4EEAA8EB-43CB-4021-A657-F707A303725D}");
inline constexpr com::GUID kTypeLibId = com::makeGuid("{4653619D-73ED-49CB-A4E0-C6E67DE07BB9}");
// Names both the ProgID key and the host's add-in key, so the two always match.
inline constexpr char16_t kProgId[] = u"Quillsheet.Connect";

// The add-in's connection object. The host makes one per connection, holds
// it, and talks to it through IDTExtensibility2; the dialog reaches it
// through `_Connect`.
class QUILLET_ADDIN_API Connect final : public com::Object<_Connect, host::IDTExtensibility2> {
public:
    static ComPtr<Connect> create();

    std::u16string typeName() override { return u"Connect"; }

    // _Connect, in its order.
    VariantBool FormDisplayed() override;
    void setFormDisplayed(VariantBool displayed) override;
    ComPtr<host::Dispatch> OfficeApp() override;
    void setOfficeApp(ComPtr<host::Dispatch> application) override;
    ComPtr<host::CommandBarButton> CreateAddInCommandBarButton(host::Dispatch* Application,
                                                               host::ext_ConnectMode ConnectMode,
                                                               host::Dispatch* AddInInst) override;
    void Hide() override;
    void Show() override;

    // IDTExtensibility2: exceptions end here and become HRESULTs.
    com::HRESULT OnConnection(host::Dispatch* Application, host::ext_ConnectMode ConnectMode,
                              host::Dispatch* AddInInst, host::CustomArray& custom) override;
    com::HRESULT OnDisconnection(host::ext_DisconnectMode RemoveMode,
                                 host::CustomArray& custom) override;
    com::HRESULT OnAddInsUpdate(host::CustomArray& custom) override;
    com::HRESULT OnStartupComplete(host::CustomArray& custom) override;
    com::HRESULT OnBeginShutdown(host::CustomArray& custom) override;

    // The connection handlers behind those methods.
    void AddinInstance_OnConnection(host::Dispatch* Application, host::ext_ConnectMode ConnectMode,
                                    host::Dispatch* AddInInst, host::CustomArray& custom);
    void AddinInstance_OnStartupComplete(host::CustomArray& custom);
    void AddinInstance_OnDisconnection(host::ext_DisconnectMode RemoveMode,
                                       host::CustomArray& custom);

    void mcbMenuButton_Click(const ComPtr<host::CommandBarButton>& Ctrl, bool& CancelDefault);

    // For tests and the host's own checks: the dialog object, if made.
    dialog::Form1* dialog() const { return mfrmDialog.get(); }
    // The Format menu button held, if any.
    host::CommandBarButton* menuButton() const { return mcbMenuButton.get(); }

private:
    // The constructor is private, so objects come into being through com::make and are held by
    // counted pointers from the start, not on the stack.
    template <typename T, typename... Args> friend ComPtr<T> com::make(Args&&... args);
    Connect();
    ~Connect() override;

    class ButtonSink final : public host::CommandBarButtonEvents {
    public:
        explicit ButtonSink(Connect& owner) : m_owner(owner) {}
        void Click(const ComPtr<host::CommandBarButton>& Ctrl, bool& CancelDefault) override;

    private:
        // A plain reference, not a counted one: the sink is a member of its owner, and a counted
        // reference would keep the owner alive for good.
        Connect& m_owner;
    };

    // Set by Show, cleared by Hide and on disconnection, and open to callers through
    // setFormDisplayed. Disconnection saves it as "1" or "0".
    bool m_formDisplayed = false;
    ComPtr<host::Dispatch> m_officeApp;
    // Must stay above mcbMenuButton, which is given its address. Members are destroyed in reverse
    // order, so the event reference goes before the sink it points to.
    ButtonSink m_buttonSink{*this};
    com::EventRef<host::CommandBarButton, host::CommandBarButtonEvents> mcbMenuButton{
        &m_buttonSink};
    // Empty until the first Show. Hide unloads the dialog but keeps the object, so the next Show
    // reuses it; disconnection releases it.
    ComPtr<dialog::Form1> mfrmDialog;
};

} // namespace quillet::addin
