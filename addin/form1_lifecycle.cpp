// The dialog's load and its Close button, and the sink that hands the
// host's application events to the xlapp_ handlers (host_events.cpp).

#include <cmath>

#include "addin/base/error_styles.h"
#include "dialog/form1.h"
#include "host/error.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

namespace {

constexpr char16_t kHelp1[] =
    u"     To change case, click the options provided from top buttons and press OK.";
constexpr char16_t kHelp2[] =
    u"     You can select the sentence\\words within above textbox and change the case. In case "
    u"you have selected more then one cells, only active cell's case will be change.";
constexpr char16_t kHelp3[] =
    u"     To uninstall this com-addins, Remove it from Add or Remove Programms from Control Panel "
    u"or un-tickmarked from Com-Addins menu.";
constexpr char16_t kHelp4[] =
    u"     While this com-addins is busy with changing case in one sheet, you can switch to "
    u"another sheet and perform case change to this sheet and so on. It will temperorily paused "
    u"previous job and latest job will be executed first to finish.";
constexpr char16_t kHelp5[] =
    u"     Pressing About button will display version info and scroll form's caption and animate "
    u"circle within form's left corner.";

using host::objectNotSet;

template <typename T> T& required(T* control) {
    if (!control)
        objectNotSet();
    return *control;
}

} // namespace

void Form1::Form_Load() {
    ComPtr<Form1> self(this);
    addin::stoppingSilently([&] {
        toolkit::setParent(m_form, toolkit::findWindowByClass("XLMAIN"));

        m_form.setBackColor(toolkit::flooredRandomColour());
        const toolkit::Colour back = m_form.backColor();
        for (const char16_t* name : {u"Frame1", u"Label4", u"Label5", u"Label6"})
            required(m_form.control(name)).setBackColor(back);

        if (!RepeatAddin)
            objectNotSet();
        const ComPtr<host::Dispatch> application = RepeatAddin->OfficeApp();
        ComPtr<host::Application> typed = application.as<host::Application>();
        if (application && !typed)
            host::typeMismatch();
        xlapp = std::move(typed);

        framewidth =
            static_cast<std::int32_t>(std::nearbyint(required(m_form.control(u"Frame1")).width()));

        // With no workbook open, or a chart sheet active, there is no cell to
        // mirror; the text box stays empty but the dialog still gets its
        // caption, help texts and counters, so the help panel and the caption
        // scrolling work on this load too.
        addin::skippingFailure([&] { mirrorActiveCell(); });

        savedcaption = m_form.caption();
        help1 = kHelp1;
        help2 = kHelp2;
        help3 = kHelp3;
        help4 = kHelp4;
        help5 = kHelp5;
        scrollstep = 1;
        helpindex = 1;
    });
}

void Form1::CancelButton_Click() {
    ComPtr<Form1> self(this);
    if (auto* text1 = m_form.find<toolkit::TextBox>(u"Text1")) {
        text1->setSelStart(0);
        text1->setSelLength(0);
    }
    keptselection.clear();
    if (const ComPtr<addin::_Connect> connection = RepeatAddin)
        connection->Hide();
    else
        unload(); // a dialog shown without a connection still closes
    xlapp = nullptr;
}

// The host reports whatever a sink lets escape; the selection handler's
// failure (no active cell) is not worth a message, and it fails before it
// changes anything, so the dialog is never left half updated.
void Form1::ApplicationSink::SheetActivate(const ComPtr<host::Sheet>& Sh) {
    ComPtr<Form1> form(&m_form);
    form->xlapp_SheetActivate(Sh);
}

void Form1::ApplicationSink::SheetChange(const ComPtr<host::Sheet>& Sh,
                                         const ComPtr<host::Range>& Target) {
    ComPtr<Form1> form(&m_form);
    form->xlapp_SheetChange(Sh, Target);
}

void Form1::ApplicationSink::SheetSelectionChange(const ComPtr<host::Sheet>& Sh,
                                                  const ComPtr<host::Range>& Target) {
    ComPtr<Form1> form(&m_form);
    addin::skippingFailure([&] { form->xlapp_SheetSelectionChange(Sh, Target); });
}

void Form1::ApplicationSink::WindowActivate(const ComPtr<host::Workbook>& Wb,
                                            const ComPtr<host::Window>& Wn) {
    ComPtr<Form1> form(&m_form);
    form->xlapp_WindowActivate(Wb, Wn);
}

} // namespace quillet::dialog
