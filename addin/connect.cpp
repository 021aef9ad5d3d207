/*
 * Implements the connection object that ties the host, the Format menu button and the dialog
 * together. Connecting stores the host application, then either shows the dialog or finds or adds
 * the button, whose clicks come back through ButtonSink to Show. Show makes the dialog on first
 * use; later calls reuse it until disconnection, which deletes the button, saves the displayed
 * flag, and then unloads and releases the dialog. That saved flag decides whether a later
 * after-startup connection opens the dialog by itself.
 */
#include "addin/connect.h"

#include "addin/base/error_styles.h"
#include "addin/base/module_objects.h"
#include "dialog/form1.h"
#include "host/error.h"
#include "platform/registry/settings.h"
#include "platform/toolkit/text.h"

namespace quillet::addin {

namespace {

constexpr char16_t kFormatBar[] = u"Format";
// Both written to a new button and searched for on later connections. A changed tag would no
// longer find buttons added under the old one, and a second button would appear beside them.
constexpr char16_t kButtonTag[] = u"Quillet";
constexpr char16_t kButtonCaption[] = u"&Quillet";

const QString kSettingsApp = QStringLiteral("Quillet");
const QString kSettingsSection = QStringLiteral("Settings");
const QString kDisplayOnConnect = QStringLiteral("DisplayOnConnect");

using host::objectNotSet;
using host::typeMismatch;

// Turns a loose host object into the interface a step needs. An empty pointer fails as
// objectNotSet and a wrong type as typeMismatch, so the returned pointer is not empty.
template <typename T> ComPtr<T> require(const ComPtr<host::Dispatch>& object) {
    if (!object)
        objectNotSet();
    ComPtr<T> typed = object.as<T>();
    if (!typed)
        typeMismatch();
    return typed;
}

// Exceptions end at the host's connection interface.
template <typename Body> com::HRESULT atBoundary(Body&& body) noexcept {
    try {
        body();
        return com::S_OK;
    } catch (...) {
        // The failure's description is lost here; a handler that wants the person to see it must
        // report it before the exception gets this far.
        return com::E_FAIL;
    }
}

} // namespace

ComPtr<Connect> Connect::create() {
    return com::make<Connect>();
}

Connect::Connect() {
    // Paired with the destructor's call: while a connection lives, the count stays above zero and
    // DllCanUnloadNow answers S_FALSE.
    moduleObjectCreated();
}

Connect::~Connect() {
    moduleObjectDestroyed();
}

VariantBool Connect::FormDisplayed() {
    return VariantBool(m_formDisplayed);
}

void Connect::setFormDisplayed(VariantBool displayed) {
    m_formDisplayed = static_cast<bool>(displayed);
}

ComPtr<host::Dispatch> Connect::OfficeApp() {
    return m_officeApp;
}

void Connect::setOfficeApp(ComPtr<host::Dispatch> application) {
    m_officeApp = std::move(application);
}

ComPtr<host::CommandBarButton> Connect::CreateAddInCommandBarButton(host::Dispatch* Application,
                                                                    host::ext_ConnectMode,
                                                                    host::Dispatch* AddInInst) {
    ComPtr<host::CommandBarButton> result;
    reportingFailure([&] {
        const auto application = require<host::Application>(ComPtr<host::Dispatch>(Application));
        const ComPtr<host::CommandBar> bar = application->CommandBars()->Item(kFormatBar);
        if (!bar)
            objectNotSet();
        ComPtr<host::CommandBarButton> button;
        // Searching by tag first keeps a repeated connection from adding a duplicate. A found
        // button is returned with its caption, style and action as they are; only a new one is set
        // up.
        if (const ComPtr<host::CommandBarControl> found = bar->FindControl(kButtonTag)) {
            button = found.as<host::CommandBarButton>();
            if (!button)
                typeMismatch();
        } else {
            button = require<host::CommandBarButton>(
                bar->Controls()->Add(host::msoControlButton, kButtonTag));
            button->setCaption(kButtonCaption);
            button->setTag(kButtonTag);
            button->setStyle(host::msoButtonCaption);
            const auto addIn = require<host::AddIn>(ComPtr<host::Dispatch>(AddInInst));
            // The host reads "!<ProgID>" as the add-in to load when the button is clicked. A
            // ProgId of Quillsheet.Connect gives "!<Quillsheet.Connect>".
            button->setOnAction(u"!<" + addIn->ProgId() + u">");
        }
        // Assigned last, so a failure in any step above leaves the result empty, even if a button
        // was already added.
        result = std::move(button);
    });
    return result;
}

void Connect::Hide() {
    // Keeps this object alive to the end of the call, even if unloading the dialog releases the
    // last other reference.
    ComPtr<Connect> self(this);
    // A step of its own, so the flag is cleared even when there is no dialog and the next step
    // fails.
    skippingFailure([&] { m_formDisplayed = false; });
    skippingFailure([&] {
        if (!mfrmDialog)
            objectNotSet();
        mfrmDialog->unload();
    });
}

void Connect::Show() {
    ComPtr<Connect> self(this);
    stoppingSilently([&] {
        if (!mfrmDialog)
            mfrmDialog = dialog::Form1::create();
        const ComPtr<dialog::Form1> form = mfrmDialog;
        form->xlapp = m_officeApp ? require<host::Application>(m_officeApp) : nullptr;
        // The dialog now refers back to this object while mfrmDialog refers to the dialog.
        // Clearing mfrmDialog on disconnection undoes that cycle.
        form->RepeatAddin = ComPtr<_Connect>(this);
        // Set before display, so that a Hide arriving while display is still running has the last
        // word on the flag.
        m_formDisplayed = true;
        form->display();
    });
}

void Connect::AddinInstance_OnConnection(host::Dispatch* Application,
                                         host::ext_ConnectMode ConnectMode,
                                         host::Dispatch* AddInInst, host::CustomArray&) {
    ComPtr<Connect> self(this);
    reportingFailure([&] {
        m_officeApp = ComPtr<host::Dispatch>(Application);
        // An external connection shows the dialog at once and gets no button; every other mode
        // gets the button.
        if (ConnectMode == host::ext_cm_External)
            Show();
        else
            mcbMenuButton = CreateAddInCommandBarButton(m_officeApp.get(), ConnectMode, AddInInst);
        // Only a connection made after startup consults the saved setting. A missing setting reads
        // as "0", so the dialog stays closed.
        if (ConnectMode == host::ext_cm_AfterStartup &&
            registry::GetSetting(kSettingsApp, kSettingsSection, kDisplayOnConnect,
                                 QStringLiteral("0")) == QStringLiteral("1"))
            Show();
    });
}

void Connect::AddinInstance_OnStartupComplete(host::CustomArray&) {
}

void Connect::AddinInstance_OnDisconnection(host::ext_DisconnectMode, host::CustomArray&) {
    ComPtr<Connect> self(this);
    // Each step has its own skippingFailure so that the later ones still run. After an external
    // connection there is no button: this step fails as objectNotSet and is passed over.
    skippingFailure([&] {
        if (!mcbMenuButton)
            objectNotSet();
        mcbMenuButton->Delete();
    });
    // Has to come before the flag is cleared and the dialog unloaded, because it records whether
    // the dialog was up when the connection ended.
    skippingFailure([&] {
        registry::SaveSetting(kSettingsApp, kSettingsSection, kDisplayOnConnect,
                              m_formDisplayed ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // A settings store that cannot be written must not leave the flag set.
    m_formDisplayed = false;
    skippingFailure([&] {
        if (mfrmDialog)
            mfrmDialog->unload();
    });
    skippingFailure([&] { mfrmDialog = nullptr; });
    skippingFailure([&] { m_officeApp = nullptr; });
}

void Connect::mcbMenuButton_Click(const ComPtr<host::CommandBarButton>&, bool&) {
    Show();
}

void Connect::ButtonSink::Click(const ComPtr<host::CommandBarButton>& Ctrl, bool& CancelDefault) {
    // The sink is part of the owner, so the owner must outlive the click even if Show leads to its
    // last outside reference being dropped.
    ComPtr<Connect> owner(&m_owner);
    owner->mcbMenuButton_Click(Ctrl, CancelDefault);
}

com::HRESULT Connect::OnConnection(host::Dispatch* Application, host::ext_ConnectMode ConnectMode,
                                   host::Dispatch* AddInInst, host::CustomArray& custom) {
    return atBoundary(
        [&] { AddinInstance_OnConnection(Application, ConnectMode, AddInInst, custom); });
}

com::HRESULT Connect::OnDisconnection(host::ext_DisconnectMode RemoveMode,
                                      host::CustomArray& custom) {
    return atBoundary([&] { AddinInstance_OnDisconnection(RemoveMode, custom); });
}

com::HRESULT Connect::OnAddInsUpdate(host::CustomArray&) {
    return com::S_OK;
}

com::HRESULT Connect::OnStartupComplete(host::CustomArray& custom) {
    return atBoundary([&] { AddinInstance_OnStartupComplete(custom); });
}

com::HRESULT Connect::OnBeginShutdown(host::CustomArray&) {
    return com::S_OK;
}

} // namespace quillet::addin
