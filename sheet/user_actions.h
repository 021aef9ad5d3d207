#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sheet/clipboard.h"
#include "sheet/model.h"
#include "sheet/sheet_command_bars.h"

namespace quillet::sheet {

// What a person does to the host, with exactly the events it raises. Tests
// and the window drive the model through this, never around it. Actions on
// "the sheet" use the active sheet of the active workbook and throw
// host::Error when there is none (or it is a chart where cells are needed).
class UserActions {
public:
    explicit UserActions(ComPtr<Application> app) : m_app(std::move(app)) {}

    Application& app() const { return *m_app; }

    // "Book1", "Book2"…; it becomes active (WindowActivate).
    ComPtr<Workbook> newWorkbook();
    // Closes it; the most recently opened other workbook becomes active.
    void closeWorkbook(const ComPtr<Workbook>& book);
    // Brings the workbook's window to the front (WindowActivate).
    void activateWorkbook(const ComPtr<Workbook>& book);
    // A sheet of the active workbook by name (SheetActivate).
    void activateSheet(std::u16string_view name);
    // Inserted at the end and activated (SheetActivate).
    ComPtr<Worksheet> addWorksheet();
    ComPtr<Chart> addChartSheet();

    // "B2", "A1:C3,E5", "3:3", "A:B"; active is a cell inside it (default
    // its first). SheetSelectionChange when the selected cells change.
    void select(std::u16string_view reference,
                std::optional<std::u16string_view> active = std::nullopt);
    // The corner button: every cell of the sheet.
    void selectAll();
    // Draws a shape of that kind ("Rectangle"), with that text, and selects it.
    ComPtr<Shape> addShape(std::u16string kind = u"Rectangle", std::u16string text = {});
    void selectShape(const ComPtr<Shape>& shape);

    // The key that confirms what was typed, by where it sends the active
    // cell: Enter down, Shift+Enter up, Tab right, Shift+Tab left, each
    // keeping a selection of several cells; an arrow key leaves it for the
    // neighbouring cell that way.
    struct Confirm {
        int rows = 1;
        int columns = 0;
        bool withinSelection = true;
    };
    static constexpr Confirm kEnter{1, 0, true};
    static constexpr Confirm kShiftEnter{-1, 0, true};
    static constexpr Confirm kTab{0, 1, true};
    static constexpr Confirm kShiftTab{0, -1, true};
    static constexpr Confirm arrow(int rows, int columns) { return {rows, columns, false}; }

    // Types into the active cell and confirms with that key: inside a
    // selection of several cells the active cell moves within it (staying
    // put at its edge), otherwise the next cell is selected. The move has
    // happened when SheetChange arrives, so a handler that reads the active
    // cell sees where the person went on to; SheetSelectionChange follows. A
    // malformed formula or a protected sheet throws and changes nothing.
    void typeIntoActiveCell(std::u16string_view text, Confirm confirm = kEnter);
    // Selects the cell, then types into it.
    void typeInto(std::u16string_view cell, std::u16string_view text);
    // The Delete key: empties every cell of the selection, one undo step.
    // A protected sheet throws and changes nothing; a selected shape is
    // not cells, and nothing happens.
    void clearSelection();

    // Edit > Copy and Cut take the selection: it must be one area of
    // cells (throws host::Error for several areas or a shape). The area is
    // cut to the used range, so a whole column copies what it holds.
    Area copyArea() const;
    // Edit > Paste of a block (see pasteBlock) at the selection, one undo
    // step; the same refusals as copyArea, and pasteBlock's. The pasted
    // area becomes the selection. Returns it.
    Area paste(const CellBlock& block, const std::optional<CutSource>& cut = std::nullopt,
               const std::function<void(double)>& progress = {});

    // Clicks a control of this host's menus; returns CancelDefault as the
    // handlers left it. Throws kObjectDeleted for a control not on a bar.
    bool click(const ComPtr<host::CommandBarControl>& control);
    // The first control of that bar with that caption; throws when absent.
    bool clickMenuItem(std::u16string_view bar, std::u16string_view caption);

    // "3:5" rows, "C:D" columns (any area's rows or columns).
    void hideRows(std::u16string_view rows, bool hidden = true);
    void hideColumns(std::u16string_view columns, bool hidden = true);
    void merge(std::u16string_view reference);
    void unmerge(std::u16string_view reference);
    void protectSheet();
    void unprotectSheet();

    // Edit > Undo and Redo: the newest step (see UndoHistory: one per input
    // event of the person). False when there is nothing to undo (redo) and
    // while a run is in progress; a protected sheet throws.
    bool undo();
    bool redo();
    bool canUndo() const { return m_app->history().canUndo(); }
    bool canRedo() const { return m_app->history().canRedo(); }

    // The active worksheet; throws kObjectNotSet when none is.
    ComPtr<Worksheet> activeWorksheet() const;

private:
    ComPtr<Workbook> activeBook() const;
    // What the person does next is theirs: later object-model writes made
    // outside any input dispatch start a new undo step.
    void endStep() { m_app->history().endStep(); }
    ComPtr<Application> m_app;
};

} // namespace quillet::sheet
