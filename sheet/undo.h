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
//
// A step keeps only the prior contents of the cells it changed, packed
// (packed_cells.h): a run over ten million cells stays undoable.
// What one step may keep is bounded (UndoBound): once its prior contents
// would pass the bound, the history says so through its notice, at once,
// while the run goes on, and lets go of them: that step alone cannot be
// undone. It keeps the area it wrote on each sheet, and Undo goes past it to
// the steps before, as long as they wrote nowhere in that area (taking one
// of those back would overwrite what the lost step wrote there).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cell_content.h"
#include "platform/com/object.h"
#include "sheet/available_memory.h"
#include "sheet/cell_store.h"
#include "sheet/packed_cells.h"

namespace quillet::sheet {

class Worksheet;
class Workbook;

// What one step may keep: a share of the memory the machine has available
// when the step begins, never less than a floor (so a step is kept whole
// even where the memory cannot be told).
struct UndoBound {
    double shareOfAvailable = 0.5;
    std::size_t atLeastBytes = std::size_t(16) << 20;
    std::function<std::uint64_t()> availableBytes = availableMemory;
};

class UndoHistory {
public:
    // Said once for a step whose prior contents passed the bound.
    static constexpr std::u16string_view kStepTooLarge =
        u"This change is too large to keep for Undo: it cannot be undone.";
    // Why Undo is unavailable after such a step.
    static constexpr std::u16string_view kCannotUndo =
        u"Can't Undo: the last change was too large to keep for Undo.";
    // Why Undo takes back an earlier change than the last.
    static constexpr std::u16string_view kLastNotKept =
        u"The last change was too large to keep for Undo; Undo takes back the changes before it.";

    void setBound(UndoBound bound) { m_bound = bound; }
    const UndoBound& bound() const { return m_bound; }
    // Told kStepTooLarge when a step's prior contents pass the bound.
    void setNotice(std::function<void(std::u16string_view)> notice) {
        m_notice = std::move(notice);
    }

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

    bool canUndo() const { return !busy() && undoTarget().has_value(); }
    // When the last step was too large to keep: why Undo is unavailable,
    // or that it takes back an earlier change. Empty otherwise.
    std::u16string_view whyNoUndo() const;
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
    using Contents = PackedCells;
    struct SheetCells {
        com::ComPtr<Worksheet> sheet;
        Contents contents;
        std::optional<Area> reach; // the cells it wrote lie within
    };
    struct Step {
        std::uint64_t id = 0; // when its input event began: the order of steps
        std::vector<SheetCells> sheets;
        std::size_t bytes = 0; // what its prior contents take
        std::size_t limit = 0; // what they may take
        bool dropped = false;  // passed the bound: kept no contents
    };
    struct Input {
        std::uint64_t id = 0;
        bool wrote = false;
    };

    // The step with that id, made in its place when there is none yet.
    Step& stepFor(std::uint64_t id);
    // Puts the step's contents back and returns what they replaced.
    Step apply(Step& step);
    // Where in m_undo the step Undo takes back is; none when nothing can be.
    std::optional<std::size_t> undoTarget() const;
    std::size_t limitNow() const;
    // Lets go of the step's contents; it keeps where it wrote.
    static void drop(Step& step);

    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    // The input dispatches in progress, innermost last.
    std::vector<Input> m_inputs;
    // The step of writes outside any input dispatch, while it is open.
    std::optional<std::uint64_t> m_ambient;
    std::uint64_t m_clock = 0;
    bool m_replaying = false;
    UndoBound m_bound;
    std::function<void(std::u16string_view)> m_notice;
};

} // namespace quillet::sheet
