#pragma once

// The case dialog: one class, declared here once, defined across three
// folders. Each section below names the folder whose files define it;
// handlers are wired to the toolkit in one place, Form1::wireHandlers()
// (dialog/form1.cpp).

#include <cstdint>
#include <optional>
#include <string>

#include "addin/base/connect_interface.h"
#include "dialog/api.h"
#include "engine/case_engine.h"
#include "host/application.h"
#include "host/range.h"
#include "host/sheet.h"
#include "platform/com/com_ptr.h"
#include "platform/com/event_ref.h"
#include "platform/com/object.h"
#include "platform/toolkit/form.h"

namespace quillet::toolkit {
class Control;
}

namespace quillet::dialog {

using com::ComPtr;

// The four case modes, in the order their buttons are read.
enum class CaseMode { Uppercase, ProperCase, Lowercase, SentenceCase };

// A plain object that owns its window (toolkit::Form), reference-counted so
// that a running handler can hold it while a yield lets the person close the
// dialog or the host disconnect the add-in. Fields outlive every unload;
// controls do not, so look them up afresh after every yield.
//
// The engine base gives the dialog its regular-expression fields `myregex`,
// `mymatches`, `mymatch` and the transforms `propercasefix`, `sentencecase`.
class QUILLET_ADDIN_API Form1 final : public com::Object<com::IUnknown>, public engine::CaseEngine {
public:
    static ComPtr<Form1> create();

    // The window and its controls; toolkit::Form::visible() is the visible
    // flag the run loop checks.
    toolkit::Form& form() { return m_form; }
    const toolkit::Form& form() const { return m_form; }

    // Loads when needed (layout, wiring, Form_Load), then shows modeless.
    void display();
    // Hides and destroys the window; the fields stay.
    void unload();
    bool loaded() const { return m_form.loaded(); }

    // ---------------------------------------------------------------------
    // Layout and wiring (dialog/)

    // Builds every control from the layout table; run at every load.
    void buildLayout();
    // The single place where handlers are connected to controls.
    void wireHandlers();

    // ---------------------------------------------------------------------
    // Mode selection (dialog/)

    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void optbtnclick();
    // Option1 to Option4 tested in order, the first that is on wins; empty
    // when none is on (or the dialog is not loaded).
    std::optional<CaseMode> caseMode() const;

    // ---------------------------------------------------------------------
    // Conversion (driver/)

    void OKButton_Click();
    void Text1_LostFocus();

    // The cells a range run visits; empty when a selection of several cells
    // holds no visible constant cell, so there is nothing to convert.
    ComPtr<host::Range> chooseCells();
    // A run ends after its last cell, or at the visibility check once the
    // dialog was closed during a yield.
    enum class RunEnd { Finished, Stopped };
    RunEnd rangeRun(CaseMode mode, const ComPtr<host::Range>& cells);
    void textBoxConversion(CaseMode mode);

    // Progress display.
    void startClock(CaseMode mode);
    void statusLine(CaseMode mode, const ComPtr<host::Range>& cell);
    void percentage(std::int32_t visited, std::int32_t total);
    void elapsedTime(CaseMode mode);
    void colourStep(std::int32_t visited, std::int32_t total, std::int16_t& colourIndex);
    void barFill();
    void widthBar(std::int32_t visited, std::int32_t total);
    void clearStatus();

    std::u16string keptselection;
    std::int32_t framewidth = 0;
    std::int32_t upperstart = 0;
    std::int32_t upperlast = 0;
    std::int32_t properstart = 0;
    std::int32_t properlast = 0;
    std::int32_t lowerstart = 0;
    std::int32_t lowerlast = 0;
    std::int32_t sentencestart = 0;
    std::int32_t sentencelast = 0;

    // ---------------------------------------------------------------------
    // Colours, focus, help panel, About (dialog/)

    void Form_Click();
    void Frame1_Click();
    void Label2_Click(int Index);
    void OKButton_GotFocus();
    void OKButton_LostFocus();
    void CancelButton_GotFocus();
    void CancelButton_LostFocus();
    void Command1_GotFocus();
    void Command1_LostFocus();
    void Label3_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Timer2_Timer();
    void labelscroll();
    void Command1_Click();
    void Timer1_Timer();
    void mescroll();
    // Quillet's name and version, the author, a contact and a home page,
    // one to a line.
    static std::u16string aboutText();
    // Help number 1 to 5; throws std::out_of_range for any other.
    const std::u16string& helpText(int number) const;
    void nextHelpIndex();
    // The last size - step characters; throws std::out_of_range when the
    // text is shorter than the step.
    static std::u16string withoutFront(const std::u16string& text, int step);
    // Throws std::logic_error when the window is not loaded (or has no such
    // control).
    toolkit::Control& loadedControl(std::u16string_view name,
                                    std::optional<int> index = std::nullopt) const;

    // Zero until a load sets them (a load that stops early leaves them so).
    std::int16_t helpindex = 0;
    std::int16_t scrollstep = 0;
    std::u16string savedcaption;
    bool aboutopen = false;

    // ---------------------------------------------------------------------
    // Load, close and host events (addin/)

    void Form_Load();
    void CancelButton_Click();
    void xlapp_SheetActivate(const ComPtr<host::Sheet>& Sh);
    void xlapp_SheetChange(const ComPtr<host::Sheet>& Sh, const ComPtr<host::Range>& Target);
    void xlapp_SheetSelectionChange(const ComPtr<host::Sheet>& Sh,
                                    const ComPtr<host::Range>& Target);
    void xlapp_WindowActivate(const ComPtr<host::Workbook>& Wb, const ComPtr<host::Window>& Wn);
    // Text1 <- the active cell's formula text; throws what the host throws.
    void mirrorActiveCell();
    // Whether Text1's text was last mirrored from `cell` (its first cell):
    // the same sheet and workbook objects and the same row and column.
    // Throws what the host throws.
    bool mirroredFrom(const ComPtr<host::Range>& cell) const;

    // Where Text1's text was last mirrored from; empty before the first
    // mirror. Kept by object: a Save As renames the workbook, not the cell.
    struct MirrorSource {
        ComPtr<host::Workbook> book;
        ComPtr<host::Worksheet> sheet;
        std::int32_t row = 0;
        std::int32_t column = 0;
    };
    MirrorSource mirrorsource;

    // The connection object that showed the dialog.
    ComPtr<addin::_Connect> RepeatAddin;

    std::u16string help1;
    std::u16string help2;
    std::u16string help3;
    std::u16string help4;
    std::u16string help5;

private:
    // Routes the host's application events to the xlapp_ handlers.
    class ApplicationSink final : public host::ApplicationEvents {
    public:
        explicit ApplicationSink(Form1& form) : m_form(form) {}
        void SheetActivate(const ComPtr<host::Sheet>& Sh) override;
        void SheetChange(const ComPtr<host::Sheet>& Sh, const ComPtr<host::Range>& Target) override;
        void SheetSelectionChange(const ComPtr<host::Sheet>& Sh,
                                  const ComPtr<host::Range>& Target) override;
        void WindowActivate(const ComPtr<host::Workbook>& Wb,
                            const ComPtr<host::Window>& Wn) override;

    private:
        Form1& m_form;
    };

    ApplicationSink m_applicationSink{*this};

public:
    // The host Application; storing one subscribes the dialog to its events,
    // storing empty ends the subscription. Declared after the sink it feeds.
    com::EventRef<host::Application, host::ApplicationEvents> xlapp{&m_applicationSink};

private:
    template <typename T, typename... Args> friend ComPtr<T> com::make(Args&&... args);
    Form1();
    ~Form1() override;

    // Runs a handler with a reference held on this dialog, so a handler
    // whose yield ends the dialog's last other reference finishes safely.
    template <typename Handler> auto holding(Handler handler) {
        return [this, handler](auto&&... args) {
            ComPtr<Form1> self(this);
            (this->*handler)(std::forward<decltype(args)>(args)...);
        };
    }

    toolkit::Form m_form{u"Form1"};
};

} // namespace quillet::dialog
