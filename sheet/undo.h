#pragma once

// Undo and redo of cell contents, one step per input event of the person.
//
// The host tells the history when the dispatch of each of the person's
// input events (a click, a key press) begins and ends; every write made while
// that dispatch is the innermost one in progress belongs to its step. One
// press of OK is one step, however many cells its run writes and however it
// ends. Dispatches nest: a click during a run's yield is dispatched inside the
// run's own, and is a step of its own; once it ends, what the run writes
// goes on into the run's step (so that step is not contiguous in time, and
// Undo takes the newer nested step first). Steps are kept in the order their
// input events began, whenever they first wrote.
//
// Writes outside any input dispatch (a caller driving the model directly)
// make one step until endStep(): the host's own user actions end it.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/com/object.h"
#include "sheet/area.h"
#include "sheet/formula/cell_content.h"

namespace quillet::sheet {

class Worksheet;
class Workbook;

class UndoHistory {
public:
    // Before a cell's content changes. The first content a cell had in its
    // step is the one Undo restores. Clears what could be redone.
    void record(Worksheet& sheet, CellPos p, const formula::CellContent& before);
    // Writes outside any input dispatch start a new step after this.
    void endStep() { m_ambient.reset(); }

    // The dispatch of one of the person's input events begins or ends.
    // Ends pair with begins, innermost first.
    void beginInput();
    void endInput();
    // An input dispatch that wrote is still in progress (a run that has not
    // ended): Undo and Redo wait for it.
    bool busy() const;

    bool canUndo() const { return !busy() && !m_undo.empty(); }
    bool canRedo() const { return !busy() && !m_redo.empty(); }
    // Restore every cell of the last step (redo: of the last undone one).
    // A protected sheet in the step throws host::Error (kSheetProtected)
    // and nothing changes. False when there was nothing to do, or while
    // busy().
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
    struct Step {
        std::uint64_t id = 0; // when its input event began: the order of steps
        std::vector<SheetCells> sheets;
    };
    struct Input {
        std::uint64_t id = 0;
        bool wrote = false;
    };

    // The step with that id, made in its place when there is none yet.
    Step& stepFor(std::uint64_t id);
    // Puts the step's contents back and returns what they replaced.
    Step apply(Step& step);
    bool move(std::vector<Step>& from, std::vector<Step>& to);

    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    // The input dispatches in progress, innermost last.
    std::vector<Input> m_inputs;
    // The step of writes outside any input dispatch, while it is open.
    std::optional<std::uint64_t> m_ambient;
    std::uint64_t m_clock = 0;
    bool m_replaying = false;
};

} // namespace quillet::sheet
