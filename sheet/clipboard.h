#pragma once

// Copy, cut and paste of cells: the text other programs exchange on the
// clipboard, and the blocks of contents the host pastes. No clipboard here:
// the window reads and writes the system's.
//
// The text is lines of tab-separated values, LF between rows and no line
// break after the last; a value holding a tab, a line break or a double
// quote is written in double quotes with inner quotes doubled. Read back,
// rows end at LF, CRLF or CR (one line break at the very end is ignored),
// and the same quoting is understood.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/model.h"

namespace quillet::sheet {

using TextRows = std::vector<std::vector<std::u16string>>;

std::u16string toClipboardText(const TextRows& rows);
TextRows fromClipboardText(std::u16string_view text);

// What a paste writes: a rectangle of contents, row by row (Empty for an
// empty cell). Copied within the host, formulas keep their text and their
// relative references move by the distance from `origin` to where they land.
struct CellBlock {
    int rows = 0;
    int columns = 0;
    std::vector<formula::CellContent> cells;
    std::optional<CellPos> origin; // set for a copy within the host
    const formula::CellContent& at(int row, int column) const {
        return cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
    }
};

// The area as other programs get it: each cell's text as the grid shows it
// (a formula's value, not the formula, through the cell's number format).
TextRows shownTexts(const Worksheet& sheet, const Area& area);
// The area's contents themselves, for a paste within the host.
CellBlock copyBlock(const Worksheet& sheet, const Area& area);
// Another program's text, each field typed as a person's typing is ("007"
// is the number 7, "'007" stays text). A malformed formula throws
// host::Error (kFailed) naming the field, and nothing is pasted.
CellBlock typedBlock(const TextRows& rows);

// A formula's relative references moved by rows and columns; a reference
// that would leave the sheet becomes #REF!. Absolute parts stay.
std::u16string moveReferences(std::u16string_view formula, int rows, int columns);

// The area of a cut, emptied by the paste that takes it.
struct CutSource {
    ComPtr<Worksheet> sheet;
    Area area;
};

// Writes the block at the selection's top left cell, or fills the whole
// selection with a block of one value. Refused with host::Error and nothing
// written: a paste past the sheet's last row or column, more cells than the
// host holds, a protected sheet (the target's or the cut's). A merged block
// takes the value meant for its first cell; hidden rows and columns are
// written like any other. A cut's source is emptied in the same write (its
// cells the paste writes keep the pasted contents). `progress` hears the
// fraction done now and then on a long paste. Returns the area written.
Area pasteBlock(Worksheet& target, const Area& selection, const CellBlock& block,
                const std::optional<CutSource>& cut = std::nullopt,
                const std::function<void(double)>& progress = {});

// The most cells one paste writes.
inline constexpr std::int64_t kMaxPastedCells = 10'000'000;

} // namespace quillet::sheet
