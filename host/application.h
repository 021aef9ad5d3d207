#pragma once

#include "host/object_base.h"

namespace quillet::host {

inline constexpr std::int32_t xlCalculationManual = -4135;
inline constexpr std::int32_t xlCalculationAutomatic = -4105;

// The host application: the root of the model, handed to an add-in at
// connection. Failing calls throw host::Error.
class Application : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{F3660352-529E-4C5E-9879-48650C3FAE3C}");

    // The active sheet of the active workbook: a Worksheet or a Chart.
    // Empty when no workbook is open.
    virtual ComPtr<Sheet> ActiveSheet() = 0;
    // Empty when no workbook is open.
    virtual ComPtr<Workbook> ActiveWorkbook() = 0;
    // Empty when no workbook is open.
    virtual ComPtr<Window> ActiveWindow() = 0;
    // What is selected on the active sheet: a Range for cells, a
    // DrawingObject (typeName "Rectangle" …) for a shape, the Chart itself on
    // a chart sheet. Empty when no workbook is open.
    virtual ComPtr<Dispatch> Selection() = 0;
    // The active cell of the active worksheet. Throws kObjectNotSet when
    // there is none (no workbook open, a chart sheet active).
    virtual ComPtr<Range> ActiveCell() = 0;

    // Whether the host redraws; real state, default on.
    virtual bool ScreenUpdating() = 0;
    virtual void setScreenUpdating(bool on) = 0;
    // Whether the host raises application events; default on.
    virtual bool EnableEvents() = 0;
    virtual void setEnableEvents(bool on) = 0;
    // xlCalculationManual or xlCalculationAutomatic (default). Setting any
    // other value throws kFailed and keeps the mode.
    virtual std::int32_t Calculation() = 0;
    virtual void setCalculation(std::int32_t mode) = 0;

    // The PROPER worksheet function: each letter that starts the text or
    // follows a non-letter upper-cased, every other letter lower-cased.
    virtual std::u16string Proper(std::u16string_view text) = 0;
    // Never empty.
    virtual ComPtr<host::WorksheetFunction> WorksheetFunction() = 0;
    // Never empty; CommandBars()->Item(name) throws for an unknown name.
    virtual ComPtr<host::CommandBars> CommandBars() = 0;

    // Application events go to every advised sink while EnableEvents is on.
    // The application does not own the sink: unadvise it before it goes
    // (com::EventRef does). Advising a sink twice delivers once; unadvising
    // one that is not advised does nothing. Both are safe during delivery.
    virtual void advise(ApplicationEvents* sink) = 0;
    virtual void unadvise(ApplicationEvents* sink) noexcept = 0;

protected:
    ~Application() = default;
};

class Workbook : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{18B547E0-5575-4A84-B5F0-D16C3C80FFEC}");

    // "Book1", or the file name it was opened from.
    virtual std::u16string Name() = 0;
    // Empty once the workbook is closed.
    virtual ComPtr<Sheet> ActiveSheet() = 0;

protected:
    ~Workbook() = default;
};

class Window : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{A01CF38C-9181-443F-A939-308EDCD35622}");

    // The workbook's name as the title bar shows it.
    virtual std::u16string Caption() = 0;
    // Empty once the workbook is closed.
    virtual ComPtr<host::Workbook> Workbook() = 0;

protected:
    ~Window() = default;
};

// Application events. A sink overrides what it handles; the rest are
// ignored. Arguments are valid for the call; keep a ComPtr to keep one.
// An exception thrown here is caught and reported by the host.
class ApplicationEvents {
public:
    // A sheet of any open workbook became active. Sh: Worksheet or Chart.
    virtual void SheetActivate(const ComPtr<Sheet>& Sh) { (void)Sh; }
    // Cells of a worksheet were changed. Target: the changed cells.
    virtual void SheetChange(const ComPtr<Sheet>& Sh, const ComPtr<Range>& Target) {
        (void)Sh;
        (void)Target;
    }
    // The selection on a worksheet changed. Target: the new selection.
    virtual void SheetSelectionChange(const ComPtr<Sheet>& Sh, const ComPtr<Range>& Target) {
        (void)Sh;
        (void)Target;
    }
    // A workbook window became active.
    virtual void WindowActivate(const ComPtr<host::Workbook>& Wb, const ComPtr<Window>& Wn) {
        (void)Wb;
        (void)Wn;
    }

protected:
    ~ApplicationEvents() = default;
};

} // namespace quillet::host
