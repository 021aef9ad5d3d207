#pragma once

// Undo and redo of cell contents. One step is either one of the person's own
// edits, or everything written through the object model between two of the
// person's edits or commands: a conversion run, however many cells and nested
// runs it takes, is undone with one Undo.

#include <map>
#include <vector>

#include "platform/com/object.h"
#include "sheet/area.h"
#include "sheet/formula/cell_content.h"

namespace quillet::sheet {

class Worksheet;
class Workbook;

class UndoHistory {
public:
    // Before a cell's content changes. The first content a cell had in the
    // open step is the one Undo restores; a write while nothing is open
    // opens a step. Clears what could be redone.
    void record(Worksheet& sheet, CellPos p, const formula::CellContent& before);
    // The next write starts a new step.
    void endStep() { m_open = false; }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // Restore every cell of the last step (redo: of the last undone one).
    // A protected sheet in the step throws host::Error (kSheetProtected)
    // and nothing changes. False when there was nothing to do.
    bool undo();
    bool redo();

    // Drops the steps of a workbook that closes.
    void forget(const Workbook* book);
    void clear();

private:
    struct SheetCells {
        com::ComPtr<Worksheet> sheet;
        std::map<CellPos, formula::CellContent> contents;
    };
    using Step = std::vector<SheetCells>;

    // Puts the step's contents back and returns what they replaced.
    Step apply(Step& step);
    bool move(std::vector<Step>& from, std::vector<Step>& to);

    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    bool m_open = false;
    bool m_replaying = false;
};

} // namespace quillet::sheet
