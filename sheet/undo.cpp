#include "sheet/undo.h"

#include <algorithm>
#include <limits>

#include "sheet/model.h"

namespace quillet::sheet {

UndoHistory::Step& UndoHistory::stepFor(std::uint64_t id) {
    // The steps being written are among the newest few: look from the end.
    auto it = m_undo.end();
    while (it != m_undo.begin() && std::prev(it)->id >= id) {
        --it;
        if (it->id == id)
            return *it;
    }
    // Inserting here keeps the ids ascending: with 3 and 7 present, 5 goes between them. The
    // insert may move other steps, so no earlier Step reference survives it.
    return *m_undo.insert(it, Step{id, {}});
}

namespace {

Area widened(const std::optional<Area>& reach, CellPos p) {
    if (!reach)
        return Area::cell(p);
    return {std::min(reach->top, p.row), std::min(reach->left, p.column),
            std::max(reach->bottom, p.row), std::max(reach->right, p.column)};
}

} // namespace

void UndoHistory::record(Worksheet& sheet, CellPos p, const formula::CellContent& before) {
    if (m_replaying)
        return;
    m_redo.clear();
    std::uint64_t id = 0;
    if (!m_inputs.empty()) {
        m_inputs.back().wrote = true;
        id = m_inputs.back().id;
    } else {
        if (!m_ambient)
            m_ambient = ++m_clock;
        id = *m_ambient;
    }
    Step* step = &stepFor(id);
    if (step->sheets.empty() && !step->dropped)
        step->limit = limitNow();
    auto it = std::find_if(step->sheets.begin(), step->sheets.end(),
                           [&](const SheetCells& s) { return s.sheet.get() == &sheet; });
    if (it == step->sheets.end()) {
        step->sheets.push_back({com::ComPtr<Worksheet>(&sheet), {}, std::nullopt});
        it = step->sheets.end() - 1;
    }
    it->reach = widened(it->reach, p);
    if (step->dropped)
        return;
    // A cell written again keeps its first content; what finding that out
    // takes in memory counts too.
    const std::size_t keptBefore = it->contents.bytes();
    it->contents.tryAdd(p, before);
    step->bytes += it->contents.bytes() - keptBefore;
    if (step->bytes <= step->limit)
        return;
    drop(*step);
    if (m_notice)
        m_notice(kStepTooLarge);
}

std::size_t UndoHistory::limitNow() const {
    const std::uint64_t available = m_bound.availableBytes ? m_bound.availableBytes() : 0;
    const double share = double(available) * m_bound.shareOfAvailable;
    const std::size_t fromAvailable = share >= double(std::numeric_limits<std::size_t>::max())
                                          ? std::numeric_limits<std::size_t>::max()
                                          : std::size_t(share);
    return std::max(m_bound.atLeastBytes, fromAvailable);
}

void UndoHistory::drop(Step& step) {
    for (SheetCells& s : step.sheets)
        s.contents = Contents();
    step.bytes = 0;
    step.dropped = true;
}

std::optional<std::size_t> UndoHistory::undoTarget() const {
    // Steps too large to keep that are newer than the one looked at: it
    // can be taken back only where none of them wrote.
    std::vector<const Step*> lost;
    const auto wroteUnder = [&](const SheetCells& s) {
        return std::any_of(lost.begin(), lost.end(), [&](const Step* l) {
            return std::any_of(l->sheets.begin(), l->sheets.end(), [&](const SheetCells& ls) {
                return ls.sheet.get() == s.sheet.get() && ls.reach && s.reach &&
                       ls.reach->intersects(*s.reach);
            });
        });
    };
    for (std::size_t i = m_undo.size(); i-- > 0;) {
        const Step& step = m_undo[i];
        if (step.dropped) {
            lost.push_back(&step);
            continue;
        }
        // Steps whose workbooks have all closed have nothing left to restore.
        if (std::none_of(step.sheets.begin(), step.sheets.end(),
                         [](const SheetCells& s) { return s.sheet->book(); }))
            continue;
        if (std::any_of(step.sheets.begin(), step.sheets.end(), wroteUnder))
            return std::nullopt;
        return i;
    }
    return std::nullopt;
}

std::u16string_view UndoHistory::whyNoUndo() const {
    if (m_undo.empty() || !m_undo.back().dropped)
        return {};
    return undoTarget() ? kLastNotKept : kCannotUndo;
}

void UndoHistory::beginInput() {
    // What the person does next is theirs, whatever was written before it.
    m_ambient.reset();
    m_inputs.push_back({++m_clock, false});
}

void UndoHistory::endInput() {
    if (!m_inputs.empty())
        m_inputs.pop_back();
}

bool UndoHistory::busy() const {
    // A dispatch that has written nothing does not count, so the input event that asks for Undo
    // does not block itself.
    return std::any_of(m_inputs.begin(), m_inputs.end(), [](const Input& i) { return i.wrote; });
}

UndoHistory::Step UndoHistory::apply(Step& step) {
    // Refuse before anything changes, so a step is restored whole or not at all.
    for (const SheetCells& s : step.sheets)
        if (s.sheet->book() && s.sheet->isProtected())
            fail(host::kSheetProtected, host::text::kProtected);
    Step replaced{step.id, {}};
    m_replaying = true;
    try {
        for (SheetCells& s : step.sheets) {
            if (!s.sheet->book())
                continue;
            replaced.sheets.push_back({s.sheet, s.sheet->restoreCells(s.contents), s.reach});
        }
    } catch (...) {
        m_replaying = false;
        throw;
    }
    m_replaying = false;
    return replaced;
}

bool UndoHistory::undo() {
    if (busy())
        return false;
    m_ambient.reset();
    const auto target = undoTarget();
    if (!target)
        return false;
    Step replaced = apply(m_undo[*target]);
    m_undo.erase(m_undo.begin() + std::ptrdiff_t(*target));
    m_redo.push_back(std::move(replaced));
    return true;
}

bool UndoHistory::redo() {
    if (busy())
        return false;
    m_ambient.reset();
    // Steps whose workbooks have all closed have nothing left to restore.
    while (!m_redo.empty() && std::none_of(m_redo.back().sheets.begin(), m_redo.back().sheets.end(),
                                           [](const SheetCells& s) { return s.sheet->book(); }))
        m_redo.pop_back();
    if (m_redo.empty())
        return false;
    Step replaced = apply(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back(std::move(replaced));
    return true;
}

void UndoHistory::forget(const Workbook* book) {
    for (auto* steps : {&m_undo, &m_redo}) {
        for (Step& step : *steps)
            std::erase_if(step.sheets, [&](const SheetCells& s) {
                return !s.sheet->book() || s.sheet->book() == book;
            });
        std::erase_if(*steps, [](const Step& step) { return step.sheets.empty(); });
    }
    m_ambient.reset();
}

void UndoHistory::clear() {
    // m_inputs is left alone, so dispatches in progress still pair with their ends.
    m_undo.clear();
    m_redo.clear();
    m_ambient.reset();
}

} // namespace quillet::sheet
