#pragma once

// The texts a run writes, kept in this process and put into Calc a
// rectangle at a time. Every write over the pipe is a round trip and its
// own undo action in Calc, whatever its size; one cell a round trip made a
// run of a hundred thousand cells take minutes and its Undo as long again.
//
// Only a text written over a cell that held text, as last read, waits here:
// anything else Calc would type (numbers, booleans, formulas) goes on its
// own at once. A flush writes a cell only while it still holds the text it
// held when the run read it: the rectangle is read back first, and a cell
// that a person, a Sort or Calc's Undo changed meanwhile is dropped, never
// overwritten.
//
// Flushes come at a cadence, so that the cells change while the run goes
// on and Calc's undo entry holds few actions, and before anything that
// could see the waiting cells: a read of one, another input event's write,
// the end of the input event they belong to, a change of the run host
// settings, the dialog letting go of the application, a save, the document
// closing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "calc/areas.h"
#include "host/error.h"
#include "platform/com/object.h"

class QTimer;

namespace quillet::calc {

using com::ComPtr;

class Application;
class Workbook;
class Worksheet;

class WriteBatch {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The first flush comes this long after the first waiting write; each
    // one after it twice as long after the one before, up to kLongestWait:
    // the cells change soon, and a long run makes few undo actions.
    static constexpr std::chrono::milliseconds kFirstWait{100};
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    explicit WriteBatch(Application& app);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // For tests, which step the cadence instead of waiting for it.
    void setClock(Clock clock);

    // Keeps the write of `text` into a cell that held the text `read`, for
    // the input event `input` (0: none). Flushes first what waits for
    // another input event, or for this cell. Throws host::Error when a
    // flush fails.
    void add(const ComPtr<Worksheet>& sheet, int row, int column, std::u16string read,
             std::u16string text, std::uint64_t input);

    // Before any other write of the adapter into these cells for `input`:
    // flushes what waits for another input event or in these cells, and
    // throws the kept failure of a quiet flush for the same input event.
    void beforeWrite(const Worksheet* sheet, const Areas& areas, std::uint64_t input);

    bool empty() const { return m_cells.empty(); }
    bool waits(const Worksheet* sheet, int row, int column) const;
    bool waitsIn(const Worksheet* sheet, const Areas& areas) const;
    bool waitsFor(const Worksheet* sheet) const;
    bool waitsForInput(std::uint64_t input) const { return !empty() && m_input == input; }

    // Puts every waiting cell into Calc. Throws host::Error (what waited is
    // dropped then); also a failure of a flush that had nobody to tell.
    void flush();
    // The same, for the writes before something that cannot fail: a
    // failure is kept for the next flush or write of the same input event.
    void flushQuietly() noexcept;
    // Flushes when the cadence says so.
    void flushIfDue();
    // The book's document is gone: its cells wait no more.
    void forget(const Workbook* book);
    // The input event the failure of a quiet flush belonged to ended:
    // nobody is left to tell but the terminal.
    void inputEnded(std::uint64_t input) noexcept;

private:
    struct Cell {
        std::u16string read; // the text the cell held when it was read
        std::u16string text; // the text to write
    };
    using Key = std::tuple<const Worksheet*, int, int>; // sheet, row, column

    void flushCells();
    void flushSheet(const ComPtr<Worksheet>& sheet, std::map<std::pair<int, int>, Cell> cells);
    void armTimer();

    Application& m_app;
    Clock m_clock;
    std::map<Key, Cell> m_cells;
    std::map<const Worksheet*, ComPtr<Worksheet>> m_sheets;
    std::uint64_t m_input = 0;
    std::chrono::steady_clock::time_point m_due;
    std::chrono::milliseconds m_wait = kFirstWait;
    std::unique_ptr<QTimer> m_timer;
    std::optional<host::Error> m_failure;
    std::uint64_t m_failedInput = 0;
};

// The rectangles that cover exactly the given cells of one sheet (row,
// column; sorted), as few as runs of the same columns in consecutive rows
// make: each row's runs of consecutive columns, joined downwards with the
// same run of the row above.
Areas rectanglesOf(const std::vector<std::pair<int, int>>& cells);

} // namespace quillet::calc
