#pragma once

// Values by cell, in the order cells are enumerated (row-major), in
// contiguous memory: each row is one sorted array of (column, value), rows
// come in blocks of a fixed number. A cell costs its value and a column
// number; there is no node per cell, and an empty block takes no memory.
// Finding a cell costs a binary search within its row. Anything that writes
// may move the values of that row: pointers and iterators into it do not
// survive a write.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "cells/area.h"

namespace quillet::sheet {

// The host speaks of cells in the shared vocabulary the Calc host uses too.
using cells::Area;
using cells::Areas;
using cells::CellPos;
using cells::coalesce;
using cells::countCells;
using cells::kMaxColumn;
using cells::kMaxRow;
using cells::visibleParts;

template <class Value> class RowTable {
    struct Slot {
        int column;
        [[no_unique_address]] Value value;
    };
    using Row = std::vector<Slot>;
    static constexpr int kBlockRows = 128;
    struct Block {
        std::array<Row, kBlockRows> rows;
        int used = 0; // rows that hold a cell
    };

public:
    // A cell and its value, as a map's element reads.
    struct Entry {
        CellPos first;
        const Value& second;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;
        struct pointer {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };

        const_iterator() = default;
        Entry operator*() const {
            const Slot& s = m_table->m_blocks[std::size_t(m_row / kBlockRows)]
                                ->rows[std::size_t(m_row % kBlockRows)][m_index];
            return {{m_row + 1, s.column}, s.value};
        }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() {
            const Row& row = m_table->rowAt(m_row);
            if (++m_index == row.size()) {
                m_row = m_table->nextUsedRow(m_row + 1);
                m_index = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_row == b.m_row && a.m_index == b.m_index;
        }

    private:
        friend class RowTable;
        const_iterator(const RowTable* table, int row, std::size_t index)
            : m_table(table), m_row(row), m_index(index) {}
        const RowTable* m_table = nullptr;
        int m_row = kMaxRow; // 0-based; kMaxRow at the end
        std::size_t m_index = 0;
    };

    RowTable() = default;
    RowTable(const RowTable& other) { *this = other; }
    RowTable& operator=(const RowTable& other) {
        if (this == &other)
            return *this;
        clear();
        m_blocks.resize(other.m_blocks.size());
        for (std::size_t b = 0; b < other.m_blocks.size(); ++b)
            if (other.m_blocks[b])
                m_blocks[b] = std::make_unique<Block>(*other.m_blocks[b]);
        m_size = other.m_size;
        m_slotBytes = other.m_slotBytes;
        m_blockCount = other.m_blockCount;
        m_lastRowSize = other.m_lastRowSize;
        return *this;
    }
    RowTable(RowTable&&) noexcept = default;
    RowTable& operator=(RowTable&&) noexcept = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_blocks.clear();
        m_size = 0;
        m_slotBytes = 0;
        m_blockCount = 0;
        m_lastRowSize = 0;
    }

    const_iterator begin() const { return {this, nextUsedRow(0), 0}; }
    const_iterator end() const { return {this, kMaxRow, 0}; }
    // The first cell at or after p in row-major order.
    const_iterator lower_bound(CellPos p) const {
        if (p.row < 1)
            return begin();
        if (p.row > kMaxRow)
            return end();
        const int r = p.row - 1;
        const Row& row = rowAt(r);
        const std::size_t i = columnIndex(row, p.column);
        if (i < row.size())
            return {this, r, i};
        return {this, nextUsedRow(r + 1), 0};
    }

    const Value* find(CellPos p) const {
        if (!valid(p))
            return nullptr;
        const Row& row = rowAt(p.row - 1);
        const std::size_t i = columnIndex(row, p.column);
        return i < row.size() && row[i].column == p.column ? &row[i].value : nullptr;
    }
    bool contains(CellPos p) const { return find(p) != nullptr; }

    // The value at p, made (default) when there was none; `made` says which.
    Value& slot(CellPos p, bool* made = nullptr) {
        Block& block = blockFor(p.row - 1);
        Row& row = block.rows[std::size_t((p.row - 1) % kBlockRows)];
        const std::size_t i = columnIndex(row, p.column);
        if (i < row.size() && row[i].column == p.column) {
            if (made)
                *made = false;
            return row[i].value;
        }
        if (row.size() == row.capacity()) {
            // Growing by half, not doubling: a full row wastes little. A new
            // row is most often as long as the one written before it (a
            // file's rows, a run over a range), so it starts that long.
            constexpr std::size_t kFirst = std::max<std::size_t>(2, 64 / sizeof(Slot));
            constexpr std::size_t kLongestStart = std::max<std::size_t>(kFirst, 64);
            const std::size_t grown =
                row.capacity() == 0 ? std::clamp(m_lastRowSize, kFirst, kLongestStart)
                                    : row.capacity() + std::max<std::size_t>(2, row.capacity() / 2);
            m_slotBytes += (grown - row.capacity()) * sizeof(Slot);
            row.reserve(grown);
        }
        if (row.empty())
            ++block.used;
        ++m_size;
        if (made)
            *made = true;
        Value& value = row.insert(row.begin() + std::ptrdiff_t(i), Slot{p.column, Value{}})->value;
        m_lastRowSize = row.size();
        return value;
    }
    void set(CellPos p, Value value) { slot(p) = std::move(value); }
    // Stores the value unless p has one already; true when stored.
    bool tryEmplace(CellPos p, const Value& value) {
        bool made = false;
        Value& v = slot(p, &made);
        if (made)
            v = value;
        return made;
    }
    bool erase(CellPos p) {
        if (!valid(p))
            return false;
        const int r = p.row - 1;
        const std::size_t b = std::size_t(r / kBlockRows);
        if (b >= m_blocks.size() || !m_blocks[b])
            return false;
        Block& block = *m_blocks[b];
        Row& row = block.rows[std::size_t(r % kBlockRows)];
        const std::size_t i = columnIndex(row, p.column);
        if (i == row.size() || row[i].column != p.column)
            return false;
        row.erase(row.begin() + std::ptrdiff_t(i));
        --m_size;
        if (row.empty()) {
            m_slotBytes -= row.capacity() * sizeof(Slot);
            Row().swap(row);
            if (--block.used == 0) {
                m_blocks[b].reset();
                --m_blockCount;
            }
        }
        return true;
    }

    // Calls f(pos, value) for every cell of the area, in order; f must not
    // write to this table.
    template <class F> void forEachIn(const Area& a, F&& f) const {
        for (int r = a.top - 1; r < a.bottom;) {
            const std::size_t b = std::size_t(r / kBlockRows);
            if (b >= m_blocks.size())
                return;
            if (!m_blocks[b]) {
                r = int(b + 1) * kBlockRows;
                continue;
            }
            const Row& row = m_blocks[b]->rows[std::size_t(r % kBlockRows)];
            for (std::size_t i = columnIndex(row, a.left);
                 i < row.size() && row[i].column <= a.right; ++i)
                f(CellPos{r + 1, row[i].column}, row[i].value);
            ++r;
        }
    }

    // The last column that holds a cell in row r; 0 when none does.
    int lastColumnIn(int r) const {
        if (r < 1 || r > kMaxRow)
            return 0;
        const Row& row = rowAt(r - 1);
        return row.empty() ? 0 : row.back().column;
    }
    // The smallest area holding every cell; one with top > bottom when empty.
    Area bounds() const {
        Area out{kMaxRow + 1, kMaxColumn + 1, 0, 0};
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            if (!m_blocks[b])
                continue;
            for (int o = 0; o < kBlockRows; ++o) {
                const Row& row = m_blocks[b]->rows[std::size_t(o)];
                if (row.empty())
                    continue;
                const int r = int(b) * kBlockRows + o + 1;
                out.top = std::min(out.top, r);
                out.bottom = r;
                out.left = std::min(out.left, row.front().column);
                out.right = std::max(out.right, row.back().column);
            }
        }
        return out;
    }

    // The memory the table itself takes (not what its values point to).
    std::size_t bytes() const {
        return sizeof(*this) + m_blocks.capacity() * sizeof(m_blocks[0]) +
               m_blockCount * sizeof(Block) + m_slotBytes;
    }
    static constexpr std::size_t kCellBytes = sizeof(Slot);

private:
    static bool valid(CellPos p) { return p.row >= 1 && p.row <= kMaxRow; }
    static std::size_t columnIndex(const Row& row, int column) {
        // Rows are written left to right far more often than not.
        if (row.empty() || row.back().column < column)
            return row.size();
        return std::size_t(std::lower_bound(row.begin(), row.end(), column,
                                            [](const Slot& s, int c) { return s.column < c; }) -
                           row.begin());
    }
    const Row& rowAt(int r) const {
        static const Row none;
        const std::size_t b = std::size_t(r / kBlockRows);
        if (b >= m_blocks.size() || !m_blocks[b])
            return none;
        return m_blocks[b]->rows[std::size_t(r % kBlockRows)];
    }
    Block& blockFor(int r) {
        const std::size_t b = std::size_t(r / kBlockRows);
        if (b >= m_blocks.size())
            m_blocks.resize(b + 1);
        if (!m_blocks[b]) {
            m_blocks[b] = std::make_unique<Block>();
            ++m_blockCount;
        }
        return *m_blocks[b];
    }
    // The first row at or after r (0-based) that holds a cell; kMaxRow when none.
    int nextUsedRow(int r) const {
        while (r < kMaxRow) {
            const std::size_t b = std::size_t(r / kBlockRows);
            if (b >= m_blocks.size())
                return kMaxRow;
            if (!m_blocks[b]) {
                r = int(b + 1) * kBlockRows;
                continue;
            }
            if (!m_blocks[b]->rows[std::size_t(r % kBlockRows)].empty())
                return r;
            ++r;
        }
        return kMaxRow;
    }

    std::vector<std::unique_ptr<Block>> m_blocks; // by row / kBlockRows
    std::size_t m_size = 0;
    std::size_t m_slotBytes = 0; // capacity of the rows' arrays
    std::size_t m_blockCount = 0;
    std::size_t m_lastRowSize = 0; // of the row written last
};

// A set of cells in the same layout: four bytes a cell.
class CellSet {
    struct Unit {};
    using Table = RowTable<Unit>;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellPos;
        using difference_type = std::ptrdiff_t;
        using reference = CellPos;
        struct pointer {
            CellPos pos;
            const CellPos* operator->() const { return &pos; }
        };
        const_iterator() = default;
        explicit const_iterator(Table::const_iterator it) : m_it(it) {}
        CellPos operator*() const { return (*m_it).first; }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_it;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        Table::const_iterator m_it;
    };

    std::size_t size() const { return m_table.size(); }
    bool empty() const { return m_table.empty(); }
    void clear() { m_table.clear(); }
    void insert(CellPos p) { m_table.slot(p); }
    bool erase(CellPos p) { return m_table.erase(p); }
    std::size_t count(CellPos p) const { return m_table.contains(p) ? 1 : 0; }
    const_iterator begin() const { return const_iterator(m_table.begin()); }
    const_iterator end() const { return const_iterator(m_table.end()); }
    const_iterator lower_bound(CellPos p) const { return const_iterator(m_table.lower_bound(p)); }
    std::size_t bytes() const { return m_table.bytes(); }

private:
    Table m_table;
};

} // namespace quillet::sheet
