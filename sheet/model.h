#pragma once

// The reference host's in-memory workbook model: concrete objects behind the
// host/ interfaces. Each object is reference counted; a parent owns its
// children, children point back without owning. Closing a workbook detaches
// its objects, and any later call on them throws kObjectDeleted.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cells/cell_content.h"
#include "cells/number_format.h"
#include "host/host.h"
#include "platform/com/object.h"
#include "platform/com/sink_list.h"
#include "sheet/cell_store.h"
#include "sheet/packed_cells.h"
#include "sheet/undo.h"

namespace quillet::sheet {

class Application;
class Workbook;
class Worksheet;
class Chart;
class Range;
class CommandBarSet;
class Calculator;

using com::ComPtr;

// Called with the ProgID of a "!<ProgID>" button before its click is
// delivered, so the add-in can be loaded and connected first.
using AddInHook = std::function<void(const std::u16string& progId)>;
// Receives what an event handler threw; the host carries on.
using ErrorReporter = std::function<void(std::u16string_view message)>;

// What the host's own window needs to stay in step: told of every change to
// the model, whether application events are on or off. Calls come after the
// change and before the matching application event.
class ModelObserver {
public:
    virtual void cellsChanged(Worksheet& sheet, const Areas& areas) {
        (void)sheet;
        (void)areas;
    }
    // The selection or the active cell of that sheet.
    virtual void selectionChanged(Worksheet& sheet) { (void)sheet; }
    // Workbooks opened, closed or activated; sheets added or activated.
    virtual void workbooksChanged() {}
    // Hidden rows or columns, merged areas, shapes or protection of that sheet.
    virtual void layoutChanged(Worksheet& sheet) { (void)sheet; }
    // The protection of that chart sheet.
    virtual void chartChanged(Chart& chart) { (void)chart; }
    virtual void commandBarsChanged() {}
    // The application's Calculation mode.
    virtual void calculationChanged() {}
    // The application's ScreenUpdating: a window draws nothing while it is
    // off and catches up when it is back on.
    virtual void screenUpdatingChanged() {}
    // Something the person should read now, in the status line, while what
    // they started goes on (the undo history's notice).
    virtual void statusMessage(std::u16string_view message) { (void)message; }

protected:
    ~ModelObserver() = default;
};

class Shape final : public com::Object<host::DrawingObject> {
public:
    Shape(std::u16string kind, std::u16string name)
        : m_kind(std::move(kind)), m_name(std::move(name)) {}
    std::u16string typeName() override { return m_kind; }
    std::u16string Name() override { return m_name; }

private:
    std::u16string m_kind;
    std::u16string m_name;
};

class Worksheet final : public com::Object<host::Worksheet> {
public:
    Worksheet(Workbook* book, std::u16string name);

    std::u16string typeName() override { return u"Worksheet"; }
    std::u16string Name() override;
    bool ProtectContents() override;
    ComPtr<host::Workbook> Parent() override;
    ComPtr<host::Range> Cells() override;
    ComPtr<host::Range> Range(std::u16string_view reference) override;
    ComPtr<host::Range> UsedRange() override;

    // Model side, for the host itself and its user actions.
    Workbook* book() const { return m_book; } // null once closed
    void detach() { m_book = nullptr; }
    // Throws kObjectDeleted once the workbook is closed.
    void checkAlive() const;
    const std::u16string& name() const { return m_name; }
    ComPtr<sheet::Range> rangeOf(Areas areas);
    // One cell or area, as the enumeration hands them out.
    ComPtr<sheet::Range> rangeOf(const Area& area);
    // "[Book1]Sheet1!", as an external address starts; made again only
    // when a name changed.
    const std::u16string& externalPrefix() const;
    // "B2", "A1:C3,E5"; throws kFailed for a malformed reference or another sheet's.
    Areas parseAreas(std::u16string_view reference) const;

    // Only cells that hold something have an entry.
    using CellTable = RowTable<formula::CellContent>;
    const CellTable& cells() const { return m_cells; }
    // Stores a content as read from a file: no parsing, no protection
    // check, no event, nothing to undo, not a change. A formula may bring
    // the value the file has cached for it.
    void loadCell(CellPos p, formula::CellContent content,
                  std::optional<formula::CellContent> cached = std::nullopt);
    // What loadCell() gives for each of the cells, with their cached values
    // (those of formula cells count), told to the observers as one change.
    void loadCells(CellTable cells, std::map<CellPos, formula::CellContent> cached);
    const formula::CellContent* cellAt(CellPos p) const;
    // An array formula's area, read from a file: its cells hold the one
    // formula, each its own cached value, and a write must cover it whole.
    // Loaded before its cells.
    void loadArray(const Area& area) { m_arrays.push_back(area); }
    const Areas& arrays() const { return m_arrays; }
    bool inArray(CellPos p) const;
    // The value a file cached for a formula cell, until the cell is written.
    const formula::CellContent* cachedValue(CellPos p) const;
    // What the cell shows: a formula's value (calculation.h), any other
    // content itself; Empty for an empty cell.
    formula::CellContent shownContent(CellPos p) const;
    // Its General text: the value without the cell's number format, as a
    // CSV file stores it.
    std::u16string shownText(CellPos p) const;
    // What the grid draws: the shown content through the cell's number
    // format, with the format's colour.
    formula::ShownValue displayedValue(CellPos p) const;
    std::u16string displayedText(CellPos p) const { return displayedValue(p).text; }

    // Number formats as a file gives them: each formatted cell's index into
    // the list. They stay with the cell whatever is written into it.
    using FormatTable = RowTable<std::uint32_t>;
    void loadNumberFormats(std::vector<formula::NumberFormat> formats, FormatTable cells);
    // Null for a cell that has none (General).
    const formula::NumberFormat* numberFormatAt(CellPos p) const;

    // Column widths and row heights a file stored, by 1-based column and
    // row; the others have the window's standard size. Not changed by the
    // model: a file writer keeps its own copy of them.
    struct Width {
        double value = 0;
        // Points (.ods), or characters (.xlsx): widths of the widest digit
        // of the font the cells are shown in.
        bool characters = false;
        friend bool operator==(const Width&, const Width&) = default;
    };
    const std::map<int, Width>& columnWidths() const { return m_columnWidths; }
    const std::map<int, double>& rowHeights() const { return m_rowHeights; } // points
    void loadSizes(std::map<int, Width> columnWidths, std::map<int, double> rowHeights);
    // Parses text as typed and stores it in every cell of the areas, then
    // raises SheetChange. Refused (nothing changed) when protected or malformed.
    void writeCells(const Areas& areas, std::u16string_view text);
    // Stores each content as given (no parsing: a paste), each one recorded
    // for undo, then tells of `areas` once (one SheetChange). Refused
    // (nothing changed) when protected.
    void writeContents(const CellTable& contents, const Areas& areas);
    // Puts contents back as they were (undo, redo), with the same
    // notifications as a write; returns what they replaced. Not recorded.
    PackedCells restoreCells(const PackedCells& contents);

    // Cells whose content was written since the sheet was loaded or last
    // saved to its file (a cell written back to its old content included).
    const CellSet& changedCells() const { return m_changed; }
    void clearChangedCells() { m_changed.clear(); }
    // Counts changes of hidden rows or columns, merged areas and protection,
    // so a file writer can tell whether its copy of them is stale.
    std::uint64_t layoutVersion() const { return m_layoutVersion; }
    // The smallest area holding every non-empty cell; A1 when empty.
    Area usedArea() const;
    // About what the sheet's cells take in memory, their texts included
    // (a text shared by several cells counted for each).
    std::size_t contentBytes() const { return m_cells.bytes() + m_textBytes; }

    const std::set<int>& hiddenRows() const { return m_hiddenRows; }
    const std::set<int>& hiddenColumns() const { return m_hiddenColumns; }
    void setRowsHidden(int first, int last, bool hidden);
    void setColumnsHidden(int first, int last, bool hidden);

    const Areas& mergedAreas() const { return m_merged; }
    // Merging keeps the top-left cell's content, the one a merged area
    // shows, and empties the others; a merge that would cut through an
    // existing merged area is refused.
    void merge(const Area& area);
    // A file's merged areas, in its order: what merge() one by one gives,
    // in time near-linear in their number.
    void loadMerges(Areas areas);
    void unmerge(const Area& area);
    // Areas grown until they cut through no merged area.
    Areas expandToMerges(Areas areas) const;

    bool isProtected() const { return m_protected; }
    void setProtected(bool on);

    // The cell selection and the active cell inside it.
    const Areas& selection() const { return m_selection; }
    CellPos activeCell() const { return m_activeCell; }
    // Replaces the selection (grown to whole merged areas) and moves the
    // active cell; raises SheetSelectionChange when the cells selected change.
    void select(Areas areas, std::optional<CellPos> active = std::nullopt);
    // The same without the event; true when the cells selected changed.
    bool setSelection(Areas areas, std::optional<CellPos> active = std::nullopt);
    void notifySelectionChange();
    // Moves the active cell without changing the selection when it lies in
    // it, else selects that one cell.
    void moveActiveCell(CellPos p);

    const std::vector<ComPtr<Shape>>& shapes() const { return m_shapes; }
    ComPtr<Shape> addShape(std::u16string kind);
    // While a shape is selected the selection is that shape; the active cell stays.
    const ComPtr<Shape>& selectedShape() const { return m_selectedShape; }
    void selectShape(const ComPtr<Shape>& shape);

private:
    void checkWritable() const;
    void notify(const std::function<void(ModelObserver&)>& call);
    // Stores one cell's new content when it differs, recording the old one
    // for undo (unless `record` is off) and marking the cell changed.
    bool setCell(CellPos p, const formula::CellContent& content, bool record);
    // Tells the calculator which stored contents changed.
    void recalculateAfter(std::span<const CellPos> written);
    // Tells the observers and the add-ins (SheetChange) of written areas.
    void tellChanged(const Areas& areas);
    void layoutChanged();

    Workbook* m_book;
    std::u16string m_name;
    mutable std::u16string m_prefix, m_prefixBook, m_prefixSheet; // and the names it is of
    CellTable m_cells;
    std::size_t m_textBytes = 0;
    // Formula cells only: what the file cached for them.
    std::map<CellPos, formula::CellContent> m_cached;
    std::vector<formula::NumberFormat> m_formats;
    FormatTable m_formatOf;
    std::map<int, Width> m_columnWidths;
    std::map<int, double> m_rowHeights;
    CellSet m_changed;
    std::uint64_t m_layoutVersion = 0;
    std::set<int> m_hiddenRows;
    std::set<int> m_hiddenColumns;
    Areas m_merged;
    Areas m_arrays;
    bool m_protected = false;
    Areas m_selection{Area::cell({1, 1})};
    CellPos m_activeCell{1, 1};
    std::vector<ComPtr<Shape>> m_shapes;
    ComPtr<Shape> m_selectedShape;
    std::map<std::u16string, int> m_shapeCounters;
};

class Chart final : public com::Object<host::Chart> {
public:
    Chart(Workbook* book, std::u16string name) : m_book(book), m_name(std::move(name)) {}

    std::u16string typeName() override { return u"Chart"; }
    std::u16string Name() override;
    bool ProtectContents() override;
    ComPtr<host::Workbook> Parent() override;

    Workbook* book() const { return m_book; }
    void detach() { m_book = nullptr; }
    const std::u16string& name() const { return m_name; }
    void setProtected(bool on);

private:
    Workbook* m_book;
    std::u16string m_name;
    bool m_protected = false;
};

class Range final : public com::Object<host::Range> {
public:
    Range(ComPtr<sheet::Worksheet> sheet, Areas areas);
    Range(ComPtr<sheet::Worksheet> sheet, const Area& area);
    ~Range() override;
    // A run makes a range for every cell: their memory is reused.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    std::u16string typeName() override { return u"Range"; }
    ComPtr<host::Range> Cells() override;
    std::int64_t Count() override;
    bool MergeCells() override;
    ComPtr<host::Range> SpecialCells(std::int32_t type) override;
    ComPtr<host::RangeEnum> NewEnum() override;
    std::u16string Address(bool external) override;
    std::u16string Formula() override;
    void setFormula(std::u16string_view text) override;
    bool HasFormula() override;
    std::u16string Text() override;
    std::int32_t Row() override;
    std::int32_t Column() override;
    ComPtr<host::Worksheet> Worksheet() override;

    const Areas& areas() const { return m_areas; }
    const ComPtr<sheet::Worksheet>& sheet() const { return m_sheet; }

private:
    ComPtr<sheet::Worksheet> m_sheet;
    Areas m_areas;
};

class Window final : public com::Object<host::Window> {
public:
    explicit Window(sheet::Workbook* book) : m_book(book) {}
    std::u16string typeName() override { return u"Window"; }
    std::u16string Caption() override;
    ComPtr<host::Workbook> Workbook() override;
    void detach() { m_book = nullptr; }

private:
    sheet::Workbook* m_book;
};

// What a file reader keeps about where a workbook came from, so that saving
// can edit that file rather than write a new one. Opaque to the model.
class WorkbookOrigin {
public:
    virtual ~WorkbookOrigin() = default;
};

class Workbook final : public com::Object<host::Workbook> {
public:
    Workbook(Application* app, std::u16string name, std::u16string firstSheet = u"Sheet1");

    std::u16string typeName() override { return u"Workbook"; }
    std::u16string Name() override;
    ComPtr<host::Sheet> ActiveSheet() override;

    Application* app() const { return m_app; } // null once closed
    const std::u16string& name() const { return m_name; }
    const ComPtr<sheet::Window>& window() const { return m_window; }

    struct SheetSlot {
        ComPtr<sheet::Worksheet> worksheet; // one of the two is set
        ComPtr<sheet::Chart> chart;
        ComPtr<host::Sheet> sheet() const;
        const std::u16string& name() const;
    };
    const std::vector<SheetSlot>& sheets() const { return m_sheets; }
    const SheetSlot& activeSlot() const { return m_sheets.at(m_active); }
    // Sheet names compare without regard to case; nullopt when absent.
    std::optional<std::size_t> findSheet(std::u16string_view name) const;
    // Added at the end, not activated: "Sheet2", "Chart1"…, or the name
    // given (a file's own sheet names); a name already taken throws kFailed.
    ComPtr<sheet::Worksheet> addWorksheet(std::optional<std::u16string> name = std::nullopt);
    ComPtr<sheet::Chart> addChart(std::optional<std::u16string> name = std::nullopt);
    // Makes that sheet active, raising SheetActivate when it changes.
    void activateSheet(std::size_t index);
    // Takes a sheet out (its objects then refuse calls); the last one stays.
    void removeSheet(std::size_t index);

    void close();

    // The file it was opened from or last saved to; empty for a new one.
    const std::string& filePath() const { return m_filePath; }
    void setFilePath(std::string path) { m_filePath = std::move(path); }
    // Saving under another name renames the workbook.
    void rename(std::u16string name);
    WorkbookOrigin* origin() const { return m_origin.get(); } // null when none
    void setOrigin(std::unique_ptr<WorkbookOrigin> origin) { m_origin = std::move(origin); }
    // Any cell or layout change since it was opened or last saved.
    bool isModified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }
    // How its dates count days (a file's own system; new books the 1900 one).
    const formula::DateSystem& dateSystem() const { return m_dates; }
    void setDateSystem(formula::DateSystem dates) { m_dates = dates; }

private:
    std::u16string nextName(std::u16string_view stem) const;
    void notifyWorkbooks();

    Application* m_app;
    std::u16string m_name;
    std::string m_filePath;
    std::unique_ptr<WorkbookOrigin> m_origin;
    bool m_modified = false;
    formula::DateSystem m_dates;
    std::vector<SheetSlot> m_sheets;
    std::size_t m_active = 0;
    ComPtr<sheet::Window> m_window;
};

class WorksheetFunction final : public com::Object<host::WorksheetFunction> {
public:
    std::u16string typeName() override { return u"WorksheetFunction"; }
    double Find(std::u16string_view findText, std::u16string_view withinText,
                double start) override;
    std::u16string Replace(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText) override;
};

class Application final : public com::Object<host::Application> {
    struct Passkey {};

public:
    // Only create() can name the key: every host starts with its layout read.
    explicit Application(Passkey);
    // Reads the command-bar layout from the user's configuration directory.
    static ComPtr<Application> create(ErrorReporter reporter = {});
    ~Application() override;

    std::u16string typeName() override { return u"Application"; }
    ComPtr<host::Sheet> ActiveSheet() override;
    ComPtr<host::Workbook> ActiveWorkbook() override;
    ComPtr<host::Window> ActiveWindow() override;
    ComPtr<host::Dispatch> Selection() override;
    ComPtr<host::Range> ActiveCell() override;
    bool ScreenUpdating() override { return m_screenUpdating; }
    void setScreenUpdating(bool on) override;
    bool EnableEvents() override { return m_enableEvents; }
    void setEnableEvents(bool on) override { m_enableEvents = on; }
    std::int32_t Calculation() override { return m_calculation; }
    // Back to automatic from manual recalculates what waited.
    void setCalculation(std::int32_t mode) override;
    // Recalculates every formula that waits (manual calculation; F9).
    void Calculate();
    std::u16string Proper(std::u16string_view text) override;
    ComPtr<host::WorksheetFunction> WorksheetFunction() override;
    ComPtr<host::CommandBars> CommandBars() override;
    void advise(host::ApplicationEvents* sink) override { m_sinks.advise(sink); }
    void unadvise(host::ApplicationEvents* sink) noexcept override { m_sinks.unadvise(sink); }

    // Model side.
    // Observers are not owned; remove one before it goes.
    void addObserver(ModelObserver* observer) { m_observers.advise(observer); }
    void removeObserver(ModelObserver* observer) noexcept { m_observers.unadvise(observer); }
    void notify(const std::function<void(ModelObserver&)>& call);

    const std::vector<ComPtr<Workbook>>& workbooks() const { return m_workbooks; }
    // Empty when no workbook is open.
    ComPtr<Workbook> activeWorkbook() const;
    // "Book1", "Book2"… in this host's lifetime; becomes the active one.
    ComPtr<Workbook> newWorkbook();
    // A workbook named after the file it comes from, with its first sheet
    // named firstSheet; becomes the active one. The caller fills it, then
    // calls finishOpening: only a complete workbook is announced to the
    // add-ins (WindowActivate), so that what they read of it is there.
    ComPtr<Workbook> openWorkbook(std::u16string name, std::u16string firstSheet = u"Sheet1");
    // Raises WindowActivate for a workbook from openWorkbook that is still
    // the active one.
    void finishOpening(const ComPtr<Workbook>& book);
    void closeWorkbook(const ComPtr<Workbook>& book);
    // Raises WindowActivate when the active workbook changes.
    void activateWorkbook(const ComPtr<Workbook>& book);
    // Closes every workbook; the objects handed out stay valid to release.
    void closeAll();

    CommandBarSet& commandBarSet() { return *m_commandBars; }
    // Cell writes of every open workbook, for Edit > Undo and Redo.
    UndoHistory& history() { return m_history; }
    // Formula values of every open workbook.
    Calculator& calculator() { return *m_calculator; }

    void setAddInHook(AddInHook hook) { m_addInHook = std::move(hook); }
    const AddInHook& addInHook() const { return m_addInHook; }
    void setErrorReporter(ErrorReporter reporter);
    void reportError(std::u16string_view message) const;
    // What was reported while no reporter was set (it went to stderr), for
    // the window that comes later to show: the first few only.
    std::vector<std::u16string> takeUnshownReports() { return std::exchange(m_unshown, {}); }
    // Runs f, reporting anything it throws instead of letting it escape.
    void guarded(const std::function<void()>& f) const;

    // Raised synchronously, only while EnableEvents is on.
    void raiseSheetActivate(const ComPtr<host::Sheet>& sheet);
    void raiseSheetChange(const ComPtr<host::Sheet>& sheet, const ComPtr<host::Range>& target);
    void raiseSheetSelectionChange(const ComPtr<host::Sheet>& sheet,
                                   const ComPtr<host::Range>& target);
    void raiseWindowActivate(const ComPtr<Workbook>& book);

private:
    void closeQuietly();
    void deliver(const std::function<void(host::ApplicationEvents&)>& call);

    std::vector<ComPtr<Workbook>> m_workbooks;
    ComPtr<Workbook> m_active;
    int m_bookCounter = 0;
    bool m_screenUpdating = true;
    bool m_enableEvents = true;
    std::int32_t m_calculation = host::xlCalculationAutomatic;
    ComPtr<sheet::WorksheetFunction> m_worksheetFunction;
    ComPtr<CommandBarSet> m_commandBars;
    com::SinkList<host::ApplicationEvents> m_sinks;
    com::SinkList<ModelObserver> m_observers;
    UndoHistory m_history;
    std::unique_ptr<Calculator> m_calculator;
    AddInHook m_addInHook;
    ErrorReporter m_errorReporter;
    mutable std::vector<std::u16string> m_unshown;
};

// Throws host::Error.
[[noreturn]] void fail(std::int32_t number, std::u16string_view description);

inline std::u16string toU16(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

} // namespace quillet::sheet
