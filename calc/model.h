#pragma once

// The host interfaces over a LibreOffice Calc reached through UNO. Each
// object holds the office's own objects across the pipe; README.md in this
// folder says how each host row maps onto Calc's API. Every call that
// reaches the office turns what the office throws into host::Error: a
// closed document or an office that went away gives kObjectDeleted.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XFormulaParser.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "calc/areas.h"
#include "calc/read_cache.h"
#include "calc/undo.h"
#include "calc/write_batch.h"
#include "cells/cell_content.h"
#include "host/host.h"
#include "platform/com/object.h"
#include "platform/com/sink_list.h"

namespace quillet::calc {

namespace css = ::com::sun::star;
using com::ComPtr;

class Application;
class Workbook;
class Worksheet;
class Range;
class CommandBarSet;
struct FileFormat;

class Worksheet final : public com::Object<host::Worksheet> {
public:
    Worksheet(Workbook* book, css::uno::Reference<css::sheet::XSpreadsheet> sheet,
              std::u16string name, std::int16_t index);

    std::u16string typeName() override { return u"Worksheet"; }
    std::u16string Name() override;
    bool ProtectContents() override;
    ComPtr<host::Workbook> Parent() override;
    ComPtr<host::Range> Cells() override;
    ComPtr<host::Range> Range(std::u16string_view reference) override;
    ComPtr<host::Range> UsedRange() override;

    Workbook* book() const { return m_book; } // null once closed
    void detach() { m_book = nullptr; }
    void checkAlive() const;
    Application& app() const;
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet() const { return m_sheet; }
    std::int16_t index() const { return m_index; }
    const std::u16string& name() const { return m_name; }
    ComPtr<calc::Range> rangeOf(Areas areas);
    // The protection, read afresh only when another's change to a document
    // was seen since it was last read (by ProtectContents or a search of
    // cells): a write must not cost a round trip to ask.
    bool protectedNow();

private:
    Workbook* m_book;
    css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
    std::u16string m_name;
    std::int16_t m_index;
    bool m_protected = false;
    std::optional<std::uint64_t> m_protectionReadAt; // ReadCache::othersChanges
    friend class Range;
};

class Range final : public com::Object<host::Range> {
public:
    Range(ComPtr<calc::Worksheet> sheet, Areas areas);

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
    const ComPtr<calc::Worksheet>& sheet() const { return m_sheet; }

private:
    // The office's object for these cells: one range, or a set of ranges.
    css::uno::Reference<css::uno::XInterface> calcRange() const;
    std::u16string readCell(int row, int column);
    void readAhead(const Areas& areas);
    // Before a read of these cells: what waits in the batch for them is
    // put into Calc first.
    void flushWrittenIn(const Areas& areas);
    // The text this one cell held as last read, when the written content is
    // a text and the cell held one: such a write may wait in the batch.
    std::optional<std::u16string> textRead(const formula::CellContent& written);

    ComPtr<calc::Worksheet> m_sheet;
    Areas m_areas;
};

class Window final : public com::Object<host::Window> {
public:
    explicit Window(calc::Workbook* book) : m_book(book) {}
    std::u16string typeName() override { return u"Window"; }
    std::u16string Caption() override;
    ComPtr<host::Workbook> Workbook() override;
    void detach() { m_book = nullptr; }

private:
    calc::Workbook* m_book;
};

// One spreadsheet document of the office.
class Workbook final : public com::Object<host::Workbook> {
public:
    Workbook(Application* app, css::uno::Reference<css::frame::XModel> model);

    std::u16string typeName() override { return u"Workbook"; }
    std::u16string Name() override;
    ComPtr<host::Sheet> ActiveSheet() override;

    Application* app() const { return m_app; } // null once closed
    void checkAlive() const;
    const css::uno::Reference<css::frame::XModel>& model() const { return m_model; }
    css::uno::Reference<css::frame::XController> controller() const;
    const ComPtr<calc::Window>& window() const { return m_window; }
    // The active sheet of the document's view.
    ComPtr<calc::Worksheet> activeWorksheet();
    // By name, without regard to case; empty when there is none.
    ComPtr<calc::Worksheet> worksheet(std::u16string_view name);
    ComPtr<calc::Worksheet> worksheetAt(std::int16_t index);
    // As a person would: the sheet's tab, then the cells; the active cell
    // is the first cell of the first area. Raises SheetActivate and
    // SheetSelectionChange as the host does.
    void activate(const ComPtr<calc::Worksheet>& sheet);
    void select(const ComPtr<calc::Worksheet>& sheet, const Areas& areas);
    // Reads the title again (after a save under another name).
    void refreshName();
    // Whether the document is open read-only, as last read (when the
    // workbook was made, and again when the office says its mode changed);
    // writes are refused then.
    bool readOnly() const { return m_readOnly; }
    void refreshReadOnly();
    // Closes the document in the office; the objects refuse calls after.
    void close();
    // The parsers between the host's A1 grammar and Calc's own.
    const css::uno::Reference<css::sheet::XFormulaParser>& hostGrammar();
    // The document's number format for TRUE and FALSE.
    sal_Int32 booleanFormat();

private:
    void detach();

    Application* m_app;
    css::uno::Reference<css::frame::XModel> m_model;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    std::u16string m_name;
    std::vector<ComPtr<calc::Worksheet>> m_sheets; // made on first use
    ComPtr<calc::Window> m_window;
    css::uno::Reference<css::sheet::XFormulaParser> m_hostGrammar;
    std::optional<sal_Int32> m_booleanFormat;
    bool m_readOnly = false;
    friend class Application;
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

class WorksheetFunction final : public com::Object<host::WorksheetFunction> {
public:
    std::u16string typeName() override { return u"WorksheetFunction"; }
    double Find(std::u16string_view findText, std::u16string_view withinText,
                double start) override;
    std::u16string Replace(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText) override;
};

class Application final : public com::Object<host::Application> {
public:
    // context: the office's component context; alive: whether the office
    // still runs (a failed call on a dead office is kObjectDeleted).
    Application(css::uno::Reference<css::uno::XComponentContext> context,
                std::function<bool()> alive);
    ~Application() override;

    std::u16string typeName() override { return u"Application"; }
    ComPtr<host::Sheet> ActiveSheet() override;
    ComPtr<host::Workbook> ActiveWorkbook() override;
    ComPtr<host::Window> ActiveWindow() override;
    ComPtr<host::Dispatch> Selection() override;
    ComPtr<host::Range> ActiveCell() override;
    bool ScreenUpdating() override { return m_screenUpdating; }
    // A run switches these at its start and end: the cells it wrote are
    // in Calc first.
    void setScreenUpdating(bool on) override;
    bool EnableEvents() override { return m_enableEvents; }
    void setEnableEvents(bool on) override;
    std::int32_t Calculation() override { return m_calculation; }
    void setCalculation(std::int32_t mode) override;
    std::u16string Proper(std::u16string_view text) override;
    ComPtr<host::WorksheetFunction> WorksheetFunction() override;
    ComPtr<host::CommandBars> CommandBars() override;
    // The interactive host puts them on Calc's menus (installMenus).
    const ComPtr<CommandBarSet>& commandBarSet() const { return m_commandBars; }
    void advise(host::ApplicationEvents* sink) override { m_sinks.advise(sink); }
    // The dialog lets go of the application when it closes: what its run
    // wrote is in Calc by then.
    void unadvise(host::ApplicationEvents* sink) noexcept override;

    // Documents: loaded hidden, with macros never run and links never
    // updated; a format with filter options (CSV) is read with them. Each
    // becomes the active workbook. Throw host::Error.
    ComPtr<Workbook> newWorkbook(bool visible = false);
    // visible: in a window of its own, for the person (the live host).
    ComPtr<Workbook> openWorkbook(const std::string& path, bool visible = false);
    // A document the person opened in the office: the workbook that stands
    // for it, made on first sight. Throws host::Error.
    ComPtr<Workbook> adopt(const css::uno::Reference<css::frame::XModel>& model);
    // The workbook of a document, if it has one.
    ComPtr<Workbook> workbookOf(const css::uno::Reference<css::frame::XModel>& model) const;
    // The person closed the document: its objects refuse calls from now on.
    void forget(const css::uno::Reference<css::frame::XModel>& model);
    // The person's window became the active one; no event (the caller
    // raises it as it decided).
    void setActiveWorkbook(const ComPtr<Workbook>& book) { m_active = book; }
    ComPtr<Workbook> activeWorkbook() const { return m_active; }
    void activateWorkbook(const ComPtr<Workbook>& book);
    void closeAll();
    // Lets go of every workbook without closing its document (they are the
    // person's); their objects refuse calls from now on.
    void forgetAll();

    // For the objects of this adapter.
    bool officeAlive() const { return m_alive(); }
    // Runs f, turning what the office throws into host::Error.
    template <typename F> auto call(F&& f) -> decltype(f());
    ReadCache& cache() { return m_cache; }
    WriteBatch& batch() { return m_batch; }
    // Puts the cells written and kept back into Calc (before a save, say).
    // Throws host::Error.
    void flushWrites() { m_batch.flush(); }
    UndoContexts& undo() { return m_undo; }
    const css::uno::Reference<css::uno::XComponentContext>& context() const { return m_context; }
    void raiseSheetActivate(const ComPtr<host::Sheet>& sheet);
    void raiseSheetChange(const ComPtr<host::Sheet>& sheet, const ComPtr<host::Range>& target);
    void raiseSheetSelectionChange(const ComPtr<host::Sheet>& sheet,
                                   const ComPtr<host::Range>& target);
    void raiseWindowActivate(const ComPtr<Workbook>& book);
    // An event whose passing EnableEvents was decided already (when the
    // office told of it, on its own thread): delivered without asking again.
    void deliverDecided(const std::function<void(host::ApplicationEvents&)>& call);

private:
    ComPtr<Workbook> load(const std::u16string& url, bool asTemplate, const FileFormat* format,
                          bool visible = false);
    void deliver(const std::function<void(host::ApplicationEvents&)>& call);
    void applyScreenUpdating(Workbook& book, bool on);
    // Flushes the batch, then applies a setting whether or not that failed.
    void afterFlush(const std::function<void()>& apply);
    // To every document still there.
    void forEachDocument(const std::function<void(Workbook&)>& apply);
    [[noreturn]] void rethrow() const;

    css::uno::Reference<css::uno::XComponentContext> m_context;
    std::function<bool()> m_alive;
    std::vector<ComPtr<Workbook>> m_workbooks;
    ComPtr<Workbook> m_active;
    bool m_screenUpdating = true;
    // Read on the office's threads too, at the moment of each change.
    std::atomic<bool> m_enableEvents{true};
    std::int32_t m_calculation = host::xlCalculationAutomatic;
    ComPtr<calc::WorksheetFunction> m_worksheetFunction;
    ComPtr<CommandBarSet> m_commandBars;
    com::SinkList<host::ApplicationEvents> m_sinks;
    ReadCache m_cache;
    // Before m_undo, which calls it when an input event ends, and goes first.
    WriteBatch m_batch{*this};
    UndoContexts m_undo;
    friend class Workbook;
};

// Throws host::Error.
[[noreturn]] void fail(std::int32_t number, std::u16string_view description);

template <typename F> auto Application::call(F&& f) -> decltype(f()) {
    const ReadCache::OwnCall own;
    try {
        return f();
    } catch (const host::Error&) {
        throw;
    } catch (...) {
        rethrow();
    }
}

} // namespace quillet::calc
