/*
 * Keeps two stacks of steps, each step holding the contents its cells had before they changed.
 * Writes arrive through record(), which picks the step of the innermost input event, or the
 * ambient one outside any event, and files the old content there. undo() and redo() are one move
 * in opposite directions: apply the newest step of one stack, then push what it replaced onto the
 * other. m_undo stays in ascending id order throughout.
 */
#include "sheet/undo.h"

#include <algorithm>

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

void UndoHistory::record(Worksheet& sheet, CellPos p, const formula::CellContent& before) {
    // A write reported while apply() puts contents back would otherwise clear m_redo and be filed
    // as a new change.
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
    if (step->dropped)
        return;
    auto it = std::find_if(step->sheets.begin(), step->sheets.end(),
                           [&](const SheetCells& s) { return s.sheet.get() == &sheet; });
    if (it == step->sheets.end()) {
        step->sheets.push_back({com::ComPtr<Worksheet>(&sheet), {}});
        it = step->sheets.end() - 1;
    }
    const std::size_t tableBefore = it->contents.bytes();
    if (!it->contents.tryEmplace(p, before))
        return;
    // Adds the table's growth, not its whole size, plus this cell's text.
    step->bytes += it->contents.bytes() - tableBefore + before.textBytes();
    if (step->bytes <= limitFor(sheet))
        return;
    drop(*step);
    if (m_notice)
        m_notice(kStepTooLarge);
}

std::size_t UndoHistory::limitFor(const Worksheet& sheet) const {
    std::size_t book = 0;
    if (const Workbook* wb = sheet.book())
        for (const auto& slot : wb->sheets())
            if (slot.worksheet)
                book += slot.worksheet->contentBytes();
    // With the default bound, a 40 MiB workbook would give 10 MiB, so the 16 MiB floor holds; 100
    // MiB gives 25 MiB. A sheet without a workbook gets the floor.
    return std::max(m_bound.atLeastBytes, std::size_t(double(book) * m_bound.shareOfWorkbook));
}

void UndoHistory::drop(Step& step) {
    step.sheets.clear();
    step.sheets.shrink_to_fit();
    step.bytes = 0;
    step.dropped = true;
    // Copied, because erasing older steps shifts this one and the reference no longer names it.
    const std::uint64_t id = step.id;
    // Nothing older can be undone past this step.
    std::erase_if(m_undo, [&](const Step& s) { return s.id < id; });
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
            replaced.sheets.push_back({s.sheet, s.sheet->restoreCells(s.contents)});
        }
    } catch (...) {
        // Left set, this would make record() ignore every later write.
        m_replaying = false;
        throw;
    }
    m_replaying = false;
    return replaced;
}

bool UndoHistory::move(std::vector<Step>& from, std::vector<Step>& to) {
    if (busy())
        return false;
    // Otherwise the next write outside an input event would reopen the id of a step that may just
    // have been undone.
    m_ambient.reset();
    // Steps whose workbooks have all closed have nothing left to restore.
    while (!from.empty() && !from.back().dropped &&
           std::none_of(from.back().sheets.begin(), from.back().sheets.end(),
                        [](const SheetCells& s) { return s.sheet->book(); }))
        from.pop_back();
    if (from.empty() || from.back().dropped)
        return false;
    Step replaced = apply(from.back());
    // Popped only after apply() returned: if it throws, the step stays where it was.
    from.pop_back();
    to.push_back(std::move(replaced));
    return true;
}

bool UndoHistory::undo() {
    return move(m_undo, m_redo);
}

bool UndoHistory::redo() {
    return move(m_redo, m_undo);
}

void UndoHistory::forget(const Workbook* book) {
    for (auto* steps : {&m_undo, &m_redo}) {
        for (Step& step : *steps)
            std::erase_if(step.sheets, [&](const SheetCells& s) {
                return !s.sheet->book() || s.sheet->book() == book;
            });
        // A dropped step has no sheets but stays, as it still marks where Undo must stop.
        std::erase_if(*steps,
                      [](const Step& step) { return step.sheets.empty() && !step.dropped; });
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
