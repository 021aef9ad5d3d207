// OK: the three checks, the run host settings, the cell choice, and either
// the range run or the text-box conversion, all behind one failure path.

#include "addin/base/connect_interface.h"
#include "addin/base/error_styles.h"
#include "addin/base/title.h"
#include "driver/driver_support.h"
#include "host/error.h"
#include "host/range.h"
#include "host/sheet.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

namespace {

constexpr char16_t kSelectWorksheet[] = u"Please First Select Worksheet";
constexpr char16_t kSelectCells[] = u"Please select\\activate Cells";
constexpr char16_t kRemoveProtection[] = u"Please remove Sheet protection";

void refuse(const char16_t* message) {
    toolkit::msgBox(message, addin::kTitle);
}

// The one error handler of OK: close the dialog without a word, put the run
// host settings back while the dialog still holds the host, and let go of
// it. Never fails.
void failurePath(Form1& form) noexcept {
    addin::skippingFailure([&] { form.unload(); });
    addin::skippingFailure([&] {
        if (const ComPtr<addin::_Connect> connection = form.RepeatAddin)
            connection->Hide();
    });
    if (const ComPtr<host::Application> app = form.xlapp.ptr()) {
        addin::skippingFailure([&] { app->setCalculation(host::xlCalculationAutomatic); });
        addin::skippingFailure([&] { app->setEnableEvents(true); });
        addin::skippingFailure([&] { app->setScreenUpdating(true); });
    }
    addin::skippingFailure([&] { form.xlapp = nullptr; });
}

// A run that stopped because the dialog was closed: the dialog no longer
// holds the host, but the host must not stay on manual calculation with its
// events off. The connection's Application is the host's own; the one the
// run started with stands in once the add-in was disconnected meanwhile.
void putBackAfterStop(const ComPtr<addin::_Connect>& connection,
                      const ComPtr<host::Application>& started) noexcept {
    ComPtr<host::Application> app;
    addin::skippingFailure([&] {
        if (connection)
            app = connection->OfficeApp().as<host::Application>();
    });
    if (!app)
        app = started;
    if (!app)
        return;
    addin::skippingFailure([&] { app->setCalculation(host::xlCalculationAutomatic); });
    addin::skippingFailure([&] { app->setEnableEvents(true); });
}

// The end of a run that found nothing to convert: what a run's normal end
// does, without a first cell.
void endWithoutCells(Form1& form) {
    form.clearStatus();
    form.mirrorActiveCell();
    driver::putBackRunSettings(*driver::requireApplication(form));
}

} // namespace

void Form1::OKButton_Click() {
    // A yield may let the person close the dialog or disconnect the add-in;
    // both stay alive until this handler is done.
    const ComPtr<Form1> self(this);
    const ComPtr<addin::_Connect> connection = RepeatAddin;
    const ComPtr<host::Application> started = xlapp.ptr();
    try {
        const ComPtr<host::Application> app = driver::requireApplication(*this);

        const ComPtr<host::Sheet> sheet = app->ActiveSheet();
        if (!sheet || sheet->typeName() != u"Worksheet") {
            refuse(kSelectWorksheet);
            return;
        }
        if (!app->Selection().as<host::Range>()) {
            refuse(kSelectCells);
            return;
        }
        if (sheet->ProtectContents()) {
            refuse(kRemoveProtection);
            return;
        }

        driver::switchRunSettings(*app);
        const ComPtr<host::Range> cells = chooseCells();
        const std::optional<CaseMode> mode = caseMode();
        if (!mode)
            driver::objectNotSet();

        // Events are off during a run, so a cell picked in a run's yield was
        // never mirrored: a stretch kept from another cell's text must not
        // go into this one.
        if (!keptselection.empty() && !mirroredFrom(app->ActiveCell()))
            keptselection.clear();

        if (!keptselection.empty())
            textBoxConversion(*mode);
        else if (!cells)
            endWithoutCells(*this);
        else if (rangeRun(*mode, cells) == RunEnd::Stopped)
            putBackAfterStop(connection, started);
    } catch (...) {
        failurePath(*this);
    }
}

void Form1::Text1_LostFocus() {
    if (const auto* text1 = m_form.find<toolkit::TextBox>(u"Text1"))
        keptselection = text1->selText();
}

} // namespace quillet::dialog
