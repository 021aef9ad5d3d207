#pragma once

// The contents of a set of cells, packed as Undo keeps them: a run over
// millions of cells must stay undoable in a few hundred megabytes, so a
// cell costs about its text and little else. Cells are kept in the order
// they were added; cells added one after another that fill a rectangle row
// by row (what a run over a range writes) share one position record, and
// their contents are packed back to back in chunks of bytes: a text whose
// code units all fit in a byte takes a byte a unit. A long text is kept as
// the content itself, so that a text many cells share is not copied for
// each of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cells/cell_content.h"
#include "sheet/cell_store.h"

namespace quillet::sheet {

class PackedCells {
public:
    // Keeps content as p's unless p has one kept already; true when kept.
    bool tryAdd(CellPos p, const formula::CellContent& content);
    // Keeps content as p's; p has none kept yet.
    void add(CellPos p, const formula::CellContent& content);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The heap it takes, the texts it keeps shared counted whole.
    std::size_t bytes() const;
    // Whether the cells were added in row-major order.
    bool inCellOrder() const { return m_inOrder; }

    // The cells one by one, in the order they were added.
    class Reader {
    public:
        explicit Reader(const PackedCells& cells) : m_cells(cells) {}
        // False after the last cell.
        bool next(CellPos& p, formula::CellContent& content);

    private:
        const PackedCells& m_cells;
        std::size_t m_run = 0;
        std::uint32_t m_inRun = 0;
        std::size_t m_chunk = 0;
        std::size_t m_offset = 0;
        std::u16string m_widened;
    };
    // f(CellPos, const CellContent&) for every cell, in the order added.
    template <class F> void forEach(F&& f) const {
        Reader reader(*this);
        CellPos p;
        formula::CellContent content;
        while (reader.next(p, content))
            f(p, content);
    }

private:
    // Cells added one after another that fill rows of `width` cells from
    // (row, column) on, row by row.
    struct Run {
        int row = 1;
        int column = 1;
        int width = 1;
        std::uint32_t count = 1;
        CellPos at(std::uint32_t k) const {
            return {row + int(k / std::uint32_t(width)), column + int(k % std::uint32_t(width))};
        }
        bool holds(CellPos p) const;
    };
    struct Chunk {
        std::unique_ptr<std::byte[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    bool contains(CellPos p);
    // Room for n more bytes at the end of the last chunk.
    std::byte* room(std::size_t n);
    // p goes after the cells kept so far.
    void place(CellPos p);

    std::vector<Run> m_runs;
    std::vector<Chunk> m_chunks;
    std::size_t m_chunkBytes = 0;
    std::vector<formula::CellContent> m_whole; // long texts, shared
    std::size_t m_wholeTextBytes = 0;
    // Which cells are kept, made once cells came out of row-major order
    // (until then the runs are sorted and searched as they are).
    std::optional<CellSet> m_index;
    CellPos m_last;      // the cell added last
    CellPos m_lastsNext; // the cell that would go on the last run
    std::size_t m_size = 0;
    bool m_inOrder = true;
};

} // namespace quillet::sheet
