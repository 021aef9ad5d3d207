#pragma once

// Which cells a formula reads, and in which order formula cells are to be
// recalculated after some cells changed.
//
// The workbook model keeps one DependencyGraph: it sets a formula cell's
// precedents whenever the cell gets a formula (and removes them when it
// loses it), and after a write asks for the cells to recalculate, in order.
//
// Circular references: every cell on a cycle (several formulas reading each
// other, or one reading itself, "=A1" in A1 or "=SUM(A1:A9)" in A5) comes
// with `circular` set. The model does not evaluate such a cell: its value is
// #REF!, and the cells that read it evaluate as usual and see that error. So
// nothing ever loops, and a cycle shows where it is.

#include "cells/a1.h"
#include "cells/expression.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet::formula {

// One area a formula reads; `sheet` as the formula writes it, nullopt for the
// formula's own sheet.
struct Precedent {
    std::optional<std::u16string> sheet;
    AreaRef area;
    friend bool operator==(const Precedent&, const Precedent&) = default;
};

// Every area the formula may read, in the order written, whatever branch an
// IF takes. A range whose corners are computed ("A1:IF(B1,C5,D9)") lists the
// box around every cell it could reach. Names, 3-D and other-workbook
// references read nothing here (such formulas are not evaluated).
std::vector<Precedent> precedents(const Formula& formula);

// A cell, its sheet named by a key the model chooses (one key per sheet,
// e.g. the name folded to one case).
struct CellAddress {
    std::u16string sheet;
    int row = 1;
    int column = 1;
    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

struct AreaAddress {
    std::u16string sheet;
    AreaRef area;
    friend bool operator==(const AreaAddress&, const AreaAddress&) = default;
};

struct CellAddressHash {
    std::size_t operator()(const CellAddress& cell) const;
};

// The precedents with their sheets turned into keys: the formula's own sheet
// is `ownSheet`; `sheetKey` gives a named sheet's key, or nullopt for a sheet
// that does not exist (left out: the formula reads #REF! there).
std::vector<AreaAddress>
keyedPrecedents(const Formula& formula, std::u16string_view ownSheet,
                const std::function<std::optional<std::u16string>(std::u16string_view)>& sheetKey);

class DependencyGraph {
public:
    // Replaces what the formula in `cell` reads.
    void setPrecedents(const CellAddress& cell, std::vector<AreaAddress> precedents);
    // The cell holds no formula any more.
    void remove(const CellAddress& cell);
    bool isFormula(const CellAddress& cell) const;

    // The formula cells that read `cell` directly, by sheet key, row, column.
    std::vector<CellAddress> dependants(const CellAddress& cell) const;

    struct Step {
        CellAddress cell;
        bool circular = false; // on a cycle: #REF!, not evaluated
    };
    // The formula cells to recalculate after the `changed` cells changed:
    // the changed cells that hold formulas, and every formula that reads a
    // changed cell, directly or through other formulas, each once, after
    // every formula cell it reads. Formulas that do not depend on each other
    // follow the order of the changed cells.
    std::vector<Step> recalculationAfter(std::span<const CellAddress> changed) const;
    // Every formula cell, in the same order (for a workbook just loaded).
    std::vector<Step> fullRecalculation() const;

private:
    std::vector<Step> order(std::span<const CellAddress> starts) const;

    using Readers = std::unordered_set<CellAddress, CellAddressHash>;
    // Each reader with the areas it reads there.
    using AreaReaders = std::unordered_map<CellAddress, std::vector<AreaRef>, CellAddressHash>;
    struct SheetAreas {
        // Areas a few columns wide, under every column they cover, so that
        // a cell looks only at the areas of its own column.
        std::unordered_map<int, AreaReaders> byColumn;
        AreaReaders wide;
    };

    std::unordered_map<CellAddress, std::vector<AreaAddress>, CellAddressHash> m_precedents;
    // Reverse index: readers of single cells by address, of larger areas by sheet.
    std::unordered_map<CellAddress, Readers, CellAddressHash> m_cellReaders;
    std::unordered_map<std::u16string, SheetAreas> m_areaReaders;
};

} // namespace quillet::formula
