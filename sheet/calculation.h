#pragma once

// Formula values for every open workbook: each formula cell parsed once, one
// dependency graph over all sheets, and recalculation of only what depends on
// the cells that changed.
//
// The model tells the calculator of every stored change (writes, undo and
// redo, merges, loads); the calculator evaluates in dependency order, gives a
// cell on a cycle #REF!, and tells the model's observers which formula cells
// now show something else. With manual calculation a write evaluates the
// formulas written and nothing else: their dependants wait, dirty, for
// calculate() or for the switch back to automatic.
//
// Cells read from a file are evaluated together, once the load is over (the
// first query or write after it), whatever the mode, so an opened workbook
// shows its values rather than what another program last calculated. A
// formula this program cannot evaluate shows the value cached in the file,
// else #NAME?.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cells/cell_content.h"
#include "cells/dependencies.h"
#include "cells/evaluator.h"
#include "cells/expression.h"
#include "cells/value.h"
#include "sheet/cell_store.h"

namespace quillet::sheet {

class Application;
class Workbook;
class Worksheet;

class Calculator {
public:
    explicit Calculator(Application& app);
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;
    ~Calculator();

    // ---- What the grid and the files show.

    // What the cell shows, as a constant would show it: a formula's result
    // (or, when it cannot be evaluated, the value cached in the file, else
    // #NAME?); any other content itself; Empty for an empty cell.
    formula::CellContent shownContent(const Worksheet& sheet, CellPos p);
    // The text the grid shows for the cell.
    std::u16string shownText(const Worksheet& sheet, CellPos p);
    // Whether this program computes the formula in the cell (false: it shows
    // the file's cached value, or #NAME?; false for any other cell). A file
    // writer stores a value only where it is this program's own.
    bool isComputed(const Worksheet& sheet, CellPos p);
    // The value a formula reading the cell sees.
    formula::Value value(const Worksheet& sheet, CellPos p);

    // A formula cell whose value waits for calculate() (manual calculation).
    bool isDirty(const Worksheet& sheet, CellPos p) const;
    bool hasDirtyCells() const { return !m_dirty.empty(); }
    // Recalculates every dirty formula, in dependency order.
    void calculate();

    // Formula cells recalculated so far (a cycle's cells included): how much
    // work the writes caused.
    std::uint64_t recalculatedCells() const { return m_recalculated; }

    // ---- What the model tells it.

    // Cells whose stored content changed (written, restored, cleared).
    void cellsWritten(Worksheet& sheet, std::span<const CellPos> cells);
    // A cell stored as a file had it; evaluated once the load is over.
    void cellLoaded(Worksheet& sheet, CellPos p);
    // The same for every cell the sheet holds.
    void cellsLoaded(Worksheet& sheet);
    // Before the sheet leaves its workbook; formulas that read it are
    // recalculated and see #REF!.
    void sheetRemoved(Worksheet& sheet);
    // Before the workbook closes.
    void workbookClosed(Workbook& book);
    // Calculation was switched from manual to automatic: catch up.
    void automaticResumed() { calculate(); }

private:
    struct FormulaCell {
        Worksheet* sheet = nullptr;
        CellPos pos;
        std::optional<formula::Formula> formula; // nullopt: the text does not parse
        formula::CellContent shown;
        bool evaluated = false; // at least once since it was stored
        bool computed = false;  // the last evaluation gave a value of its own
    };
    class Resolver;
    friend class Resolver;

    const std::u16string& keyOf(const Worksheet& sheet);
    formula::CellAddress addressOf(const Worksheet& sheet, CellPos p);
    // Registers or drops the formula now stored at p; true when it holds one.
    bool refresh(Worksheet& sheet, CellPos p);
    void forgetSheet(const Worksheet& sheet);
    // Loaded cells waiting for their first evaluation.
    void settleLoads(bool notifyObservers);
    // Evaluates the steps; tells the observers of the cells whose shown
    // value changed when asked.
    void run(const std::vector<formula::DependencyGraph::Step>& steps, bool notifyObservers);
    // Returns whether what the cell shows changed.
    bool evaluateCell(FormulaCell& cell, bool circular);
    formula::CellContent shownFor(const FormulaCell& cell) const;
    // A stored cell's value for a formula reading it.
    formula::Value storedValue(const Worksheet& sheet, CellPos p,
                               const formula::CellContent& content, formula::CellAddress& probe);
    bool automatic() const;

    Application& m_app;
    formula::CaseMapping m_caseMapping;
    formula::DependencyGraph m_graph;
    std::unordered_map<formula::CellAddress, FormulaCell, formula::CellAddressHash> m_formulas;
    std::unordered_set<formula::CellAddress, formula::CellAddressHash> m_dirty;
    // Cells loaded since the last settling; addresses are made only when a
    // formula exists to read them.
    std::vector<std::pair<const Worksheet*, CellPos>> m_loaded;
    std::unordered_map<const Workbook*, int> m_bookIds;
    int m_nextBookId = 0;
    std::unordered_map<const Worksheet*, std::u16string> m_keys;
    std::uint64_t m_recalculated = 0;
    bool m_running = false;
};

} // namespace quillet::sheet
