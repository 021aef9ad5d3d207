#pragma once

#include <utility>

#include "host/object_base.h"

namespace quillet::host {

inline constexpr std::int32_t xlCellTypeConstants = 2;
inline constexpr std::int32_t xlCellTypeVisible = 12;

// Cells of one worksheet: one or more rectangular areas. A range is a view:
// it stays valid while the worksheet changes, and throws kObjectDeleted once
// its workbook is closed. typeName "Range".
class Range : public Dispatch {
public:
    using Base = Dispatch;
    static constexpr com::IID iid = com::makeGuid("{C09AD6E5-B175-4467-90F5-D85488EF64A0}");

    // The same cells, as a range of cells.
    virtual ComPtr<host::Range> Cells() = 0;
    // Number of cells over all areas; a whole sheet is 17179869184.
    virtual std::int64_t Count() = 0;
    // True only when every cell of the range lies in a merged area.
    virtual bool MergeCells() = 0;
    // xlCellTypeConstants: the non-empty cells that hold no formula.
    // xlCellTypeVisible: the cells in neither a hidden row nor a hidden column.
    // A single cell is searched on its own (it does not widen to the used
    // range). Throws kNoCellsFound when no cell qualifies, kFailed for
    // another type.
    virtual ComPtr<host::Range> SpecialCells(std::int32_t type) = 0;
    // Each cell as a one-cell Range: area by area, row by row, left to right.
    // The enumerator sees the areas as they were when it was made.
    virtual ComPtr<RangeEnum> NewEnum() = 0;
    // Absolute A1 address; external: "[Book1]Sheet1!$B$3", local: "$B$3".
    // Areas are joined by ",".
    virtual std::u16string Address(bool external = true) = 0;
    // The first cell's content as one would type it: "=SUM(A1:A3)" for a
    // formula, "" for an empty cell. Every host follows one convention for
    // text that would be typed as something else (a number, a boolean, an
    // error literal, a formula, or a text that itself starts with an
    // apostrophe): it reads with one leading apostrophe, "'007", "'TRUE",
    // "''x", which setFormula takes off again. So the apostrophe is not part
    // of the text: whoever changes the text changes what follows it.
    virtual std::u16string Formula() = 0;
    // Parses the text as typed and stores it in every cell of the range.
    // A malformed formula throws kFailed and changes nothing; a protected
    // sheet throws kSheetProtected and changes nothing.
    virtual void setFormula(std::u16string_view text) = 0;
    // True when every cell of the range holds a formula.
    virtual bool HasFormula() = 0;
    // What the first cell shows on screen.
    virtual std::u16string Text() = 0;
    // 1-based row and column of the first cell of the first area.
    virtual std::int32_t Row() = 0;
    virtual std::int32_t Column() = 0;
    // The sheet the cells belong to.
    virtual ComPtr<host::Worksheet> Worksheet() = 0;

protected:
    ~Range() = default;
};

class RangeEnum : public com::IUnknown {
public:
    using Base = com::IUnknown;
    static constexpr com::IID iid = com::makeGuid("{1C0C7930-BBA8-4DA0-B212-5CF6AE3370E2}");

    // The next cell, or empty after the last.
    virtual ComPtr<Range> Next() = 0;

protected:
    ~RangeEnum() = default;
};

// for (auto cell : host::cells(range)) …
class CellIterator {
public:
    CellIterator() = default;
    explicit CellIterator(ComPtr<RangeEnum> e) : m_enum(std::move(e)) { advance(); }
    const ComPtr<Range>& operator*() const { return m_current; }
    CellIterator& operator++() {
        advance();
        return *this;
    }
    bool operator==(const CellIterator& other) const { return !m_current && !other.m_current; }

private:
    void advance() { m_current = m_enum ? m_enum->Next() : ComPtr<Range>(); }
    ComPtr<RangeEnum> m_enum;
    ComPtr<Range> m_current;
};

struct CellSequence {
    ComPtr<RangeEnum> enumerator;
    CellIterator begin() const { return CellIterator(enumerator); }
    CellIterator end() const { return CellIterator(); }
};

inline CellSequence cells(const ComPtr<Range>& range) {
    return CellSequence{range->NewEnum()};
}

} // namespace quillet::host
