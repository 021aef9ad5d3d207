#include <algorithm>

#include "sheet/cell_text.h"
#include "sheet/model.h"

namespace quillet::sheet {

namespace {

class RangeEnum final : public com::Object<host::RangeEnum> {
public:
    RangeEnum(ComPtr<Worksheet> sheet, Areas areas)
        : m_sheet(std::move(sheet)), m_areas(std::move(areas)) {
        if (!m_areas.empty())
            m_pos = m_areas.front().topLeft();
    }

    ComPtr<host::Range> Next() override {
        if (m_area >= m_areas.size())
            return {};
        m_sheet->checkAlive();
        const CellPos here = m_pos;
        const Area& a = m_areas[m_area];
        if (m_pos.column < a.right) {
            ++m_pos.column;
        } else if (m_pos.row < a.bottom) {
            ++m_pos.row;
            m_pos.column = a.left;
        } else if (++m_area < m_areas.size()) {
            m_pos = m_areas[m_area].topLeft();
        }
        return m_sheet->rangeOf(Area::cell(here));
    }

private:
    ComPtr<Worksheet> m_sheet;
    Areas m_areas;
    std::size_t m_area = 0;
    CellPos m_pos;
};

bool inAny(const Areas& areas, CellPos p) {
    return std::any_of(areas.begin(), areas.end(), [&](const Area& a) { return a.contains(p); });
}

} // namespace

namespace {

// Ranges and their lists of areas, kept for the next ranges once released:
// a run over a million cells reuses a few rather than allocate a million.
// The host's objects live on its one thread.
constexpr std::size_t kKept = 64;

// Cleared once the thread's spares are gone: a range released later (at
// exit) goes straight back to the heap.
thread_local bool sparesAlive = false;

struct Spares {
    std::vector<void*> blocks;
    std::vector<Areas> lists;
    Spares() {
        blocks.reserve(kKept);
        lists.reserve(kKept);
        sparesAlive = true;
    }
    ~Spares() {
        sparesAlive = false;
        for (void* b : blocks)
            ::operator delete(b);
    }
};

// Null once gone.
Spares* spares() {
    thread_local Spares kept;
    return sparesAlive ? &kept : nullptr;
}

} // namespace

void* Range::operator new(std::size_t size) {
    Spares* s = spares();
    if (s && size == sizeof(Range) && !s->blocks.empty()) {
        void* b = s->blocks.back();
        s->blocks.pop_back();
        return b;
    }
    return ::operator new(size);
}

void Range::operator delete(void* p, std::size_t size) noexcept {
    Spares* s = sparesAlive ? spares() : nullptr;
    if (s && size == sizeof(Range) && s->blocks.size() < kKept)
        s->blocks.push_back(p);
    else
        ::operator delete(p);
}

Range::Range(ComPtr<sheet::Worksheet> sheet, Areas areas)
    : m_sheet(std::move(sheet)), m_areas(std::move(areas)) {
}

Range::Range(ComPtr<sheet::Worksheet> sheet, const Area& area) : m_sheet(std::move(sheet)) {
    Spares* s = spares();
    if (s && !s->lists.empty()) {
        m_areas = std::move(s->lists.back());
        s->lists.pop_back();
    }
    m_areas.push_back(area);
}

Range::~Range() {
    Spares* s = sparesAlive ? spares() : nullptr;
    if (s && m_areas.capacity() > 0 && m_areas.capacity() <= 4 && s->lists.size() < kKept) {
        m_areas.clear();
        s->lists.push_back(std::move(m_areas));
    }
}

ComPtr<host::Range> Range::Cells() {
    m_sheet->checkAlive();
    return ComPtr<host::Range>(this);
}

std::int64_t Range::Count() {
    m_sheet->checkAlive();
    return countCells(m_areas);
}

bool Range::MergeCells() {
    m_sheet->checkAlive();
    const Areas& merged = m_sheet->mergedAreas();
    // Merged areas never overlap, so their shares of an area add up.
    return std::all_of(m_areas.begin(), m_areas.end(), [&](const Area& a) {
        std::int64_t covered = 0;
        for (const Area& m : merged)
            if (m.intersects(a))
                covered += a.intersection(m).count();
        return covered == a.count();
    });
}

ComPtr<host::Range> Range::SpecialCells(std::int32_t type) {
    m_sheet->checkAlive();
    // The range itself, also when it is one cell: a conversion narrows the
    // constants of a selection to the visible ones, and when a single
    // constant is left that must not widen to the sheet's used range.
    const Areas& base = m_areas;
    Areas found;
    if (type == host::xlCellTypeConstants) {
        std::vector<CellPos> cells;
        for (const auto& [pos, content] : m_sheet->cells())
            if (content.kind() != formula::CellContent::Kind::Formula && inAny(base, pos))
                cells.push_back(pos);
        found = coalesce(cells);
    } else if (type == host::xlCellTypeVisible) {
        found = visibleParts(base, m_sheet->hiddenRows(), m_sheet->hiddenColumns());
    } else {
        fail(host::kFailed, u"Unable to get the SpecialCells property of the Range class");
    }
    if (found.empty())
        fail(host::kNoCellsFound, host::text::kNoCellsFound);
    return m_sheet->rangeOf(std::move(found));
}

ComPtr<host::RangeEnum> Range::NewEnum() {
    m_sheet->checkAlive();
    return com::make<RangeEnum>(m_sheet, m_areas);
}

std::u16string Range::Address(bool external) {
    m_sheet->checkAlive();
    // A run asks this of every cell: one area needs no list.
    formula::AreaRef one;
    std::vector<formula::AreaRef> many;
    std::span<const formula::AreaRef> refs;
    if (m_areas.size() == 1) {
        one = m_areas.front().toRef();
        refs = {&one, 1};
    } else {
        for (const Area& a : m_areas)
            many.push_back(a.toRef());
        refs = many;
    }
    if (!external)
        return formula::address(refs);
    return formula::prefixedAddress(m_sheet->externalPrefix(), refs);
}

std::u16string Range::Formula() {
    m_sheet->checkAlive();
    const formula::CellContent* c = m_sheet->cellAt(m_areas.front().topLeft());
    return c ? formulaText(*c) : std::u16string();
}

void Range::setFormula(std::u16string_view text) {
    m_sheet->writeCells(m_areas, text);
}

bool Range::HasFormula() {
    m_sheet->checkAlive();
    const std::int64_t total = countCells(m_areas);
    if (total > std::int64_t(m_sheet->cells().size()))
        return false; // some cell is empty
    for (const Area& a : m_areas)
        for (int r = a.top; r <= a.bottom; ++r)
            for (int c = a.left; c <= a.right; ++c) {
                const formula::CellContent* content = m_sheet->cellAt({r, c});
                if (!content || content->kind() != formula::CellContent::Kind::Formula)
                    return false;
            }
    return true;
}

std::u16string Range::Text() {
    m_sheet->checkAlive();
    return m_sheet->displayedText(m_areas.front().topLeft());
}

std::int32_t Range::Row() {
    m_sheet->checkAlive();
    return m_areas.front().top;
}

std::int32_t Range::Column() {
    m_sheet->checkAlive();
    return m_areas.front().left;
}

ComPtr<host::Worksheet> Range::Worksheet() {
    m_sheet->checkAlive();
    return m_sheet;
}

} // namespace quillet::sheet
