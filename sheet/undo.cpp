#include "sheet/undo.h"

#include <algorithm>

#include "sheet/model.h"

namespace quillet::sheet {

void UndoHistory::record(Worksheet& sheet, CellPos p, const formula::CellContent& before) {
    if (m_replaying)
        return;
    m_redo.clear();
    if (!m_open || m_undo.empty()) {
        m_undo.emplace_back();
        m_open = true;
    }
    Step& step = m_undo.back();
    auto it = std::find_if(step.begin(), step.end(),
                           [&](const SheetCells& s) { return s.sheet.get() == &sheet; });
    if (it == step.end()) {
        step.push_back({com::ComPtr<Worksheet>(&sheet), {}});
        it = step.end() - 1;
    }
    it->contents.try_emplace(p, before);
}

UndoHistory::Step UndoHistory::apply(Step& step) {
    // Refuse before anything changes, so a step is restored whole or not at all.
    for (const SheetCells& s : step)
        if (s.sheet->book() && s.sheet->isProtected())
            fail(host::kSheetProtected, host::text::kProtected);
    Step replaced;
    m_replaying = true;
    try {
        for (SheetCells& s : step) {
            if (!s.sheet->book())
                continue;
            replaced.push_back({s.sheet, s.sheet->restoreCells(s.contents)});
        }
    } catch (...) {
        m_replaying = false;
        throw;
    }
    m_replaying = false;
    return replaced;
}

bool UndoHistory::move(std::vector<Step>& from, std::vector<Step>& to) {
    m_open = false;
    // Steps whose workbooks have all closed have nothing left to restore.
    while (!from.empty() && std::none_of(from.back().begin(), from.back().end(),
                                         [](const SheetCells& s) { return s.sheet->book(); }))
        from.pop_back();
    if (from.empty())
        return false;
    Step replaced = apply(from.back());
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
            std::erase_if(step, [&](const SheetCells& s) {
                return !s.sheet->book() || s.sheet->book() == book;
            });
        std::erase_if(*steps, [](const Step& step) { return step.empty(); });
    }
    m_open = false;
}

void UndoHistory::clear() {
    m_undo.clear();
    m_redo.clear();
    m_open = false;
}

} // namespace quillet::sheet
