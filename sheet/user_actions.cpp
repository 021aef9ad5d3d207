#include "sheet/user_actions.h"

#include <algorithm>

#include "sheet/cell_text.h"

namespace quillet::sheet {

ComPtr<Workbook> UserActions::activeBook() const {
    auto book = m_app->activeWorkbook();
    if (!book)
        fail(host::kObjectNotSet, host::text::kObjectNotSet);
    return book;
}

// On a chart sheet the slot has no worksheet, so this fails with the same error as when no
// workbook is active.
ComPtr<Worksheet> UserActions::activeWorksheet() const {
    auto book = activeBook();
    const auto& sheet = book->activeSlot().worksheet;
    if (!sheet)
        fail(host::kObjectNotSet, host::text::kObjectNotSet);
    return sheet;
}

ComPtr<Workbook> UserActions::newWorkbook() {
    endStep();
    return m_app->newWorkbook();
}

void UserActions::closeWorkbook(const ComPtr<Workbook>& book) {
    endStep();
    m_app->closeWorkbook(book);
}

void UserActions::activateWorkbook(const ComPtr<Workbook>& book) {
    m_app->activateWorkbook(book);
}

void UserActions::activateSheet(std::u16string_view name) {
    auto book = activeBook();
    const auto index = book->findSheet(name);
    if (!index)
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    book->activateSheet(*index);
}

ComPtr<Worksheet> UserActions::addWorksheet() {
    endStep();
    auto book = activeBook();
    auto sheet = book->addWorksheet();
    // The new sheet is the last one, hence size minus one.
    book->activateSheet(book->sheets().size() - 1);
    return sheet;
}

ComPtr<Chart> UserActions::addChartSheet() {
    endStep();
    auto book = activeBook();
    auto chart = book->addChart();
    book->activateSheet(book->sheets().size() - 1);
    return chart;
}

void UserActions::select(std::u16string_view reference, std::optional<std::u16string_view> active) {
    auto sheet = activeWorksheet();
    Areas areas = sheet->parseAreas(reference);
    std::optional<CellPos> cell;
    if (active) {
        const Areas a = sheet->parseAreas(*active);
        // The active cell must be exactly one cell: "B2" passes, "B2:B3" and "B2,D4" are refused.
        // This is checked before the selection is touched.
        if (a.size() != 1 || a.front().count() != 1)
            fail(host::kInvalidArgument, host::text::kInvalidArgument);
        cell = a.front().topLeft();
    }
    sheet->select(std::move(areas), cell);
}

void UserActions::selectAll() {
    activeWorksheet()->select({Area::wholeSheet()});
}

ComPtr<Shape> UserActions::addShape(std::u16string kind, std::u16string text) {
    auto sheet = activeWorksheet();
    auto shape = sheet->addShape(std::move(kind), std::move(text));
    sheet->selectShape(shape);
    return shape;
}

void UserActions::selectShape(const ComPtr<Shape>& shape) {
    activeWorksheet()->selectShape(shape);
}

void UserActions::typeIntoActiveCell(std::u16string_view text, Confirm confirm) {
    endStep();
    auto sheet = activeWorksheet();
    sheet->checkAlive();
    if (sheet->isProtected())
        fail(host::kSheetProtected, host::text::kProtected);
    (void)parseTyped(text); // refuse before anything moves
    const CellPos typed = sheet->activeCell();
    const CellPos next{std::clamp(typed.row + confirm.rows, 1, kMaxRow),
                       std::clamp(typed.column + confirm.columns, 1, kMaxColumn)};
    bool selectionChanged = false;
    const Areas& selection = sheet->selection();
    const bool within =
        confirm.withinSelection && !sheet->selectedShape() && countCells(selection) > 1;
    if (within && std::any_of(selection.begin(), selection.end(),
                              [&](const Area& a) { return a.contains(next); }))
        sheet->moveActiveCell(next);
    else if (!within)
        selectionChanged = sheet->setSelection({Area::cell(next)});
    sheet->writeCells({Area::cell(typed)}, text);
    endStep(); // the typed edit is a step of its own
    if (selectionChanged)
        sheet->notifySelectionChange();
}

void UserActions::typeInto(std::u16string_view cell, std::u16string_view text) {
    // The selection is made first and stays even if the typing is then refused.
    select(cell);
    typeIntoActiveCell(text);
}

void UserActions::clearSelection() {
    endStep();
    auto sheet = activeWorksheet();
    if (sheet->selectedShape())
        return;
    sheet->writeCells(sheet->selection(), u"");
    endStep();
}

namespace {

// The reference is into the sheet's own selection, so it holds only until that changes. copyArea()
// takes a copy because it trims the result.
const Area& singleArea(const Worksheet& sheet) {
    if (sheet.selectedShape())
        fail(host::kFailed, u"Select the cells first: a shape is selected.");
    if (sheet.selection().size() != 1)
        fail(host::kFailed, u"That command cannot be used on multiple selections.");
    return sheet.selection().front();
}

} // namespace

Area UserActions::copyArea() const {
    const auto sheet = activeWorksheet();
    Area area = singleArea(*sheet);
    const Area used = sheet->usedArea();
    // Only the bottom and right edges are trimmed. With a used range of A1:D20, column B becomes
    // B1:B20. The outer max keeps the area from turning inside out: B30:B40 lies below the used
    // range and shrinks to B30, not to a negative height.
    area.bottom = std::max(area.top, std::min(area.bottom, used.bottom));
    area.right = std::max(area.left, std::min(area.right, used.right));
    return area;
}

Area UserActions::paste(const CellBlock& block, const std::optional<CutSource>& cut,
                        const std::function<void(double)>& progress) {
    endStep();
    const auto sheet = activeWorksheet();
    // singleArea() throws for a shape or several areas before pasteBlock() is entered, so those
    // refusals leave the cells as they were.
    const Area written = pasteBlock(*sheet, singleArea(*sheet), block, cut, progress);
    endStep();
    // Selecting after endStep() keeps anything a selection handler writes out of the paste's step.
    sheet->select({written}, written.topLeft());
    return written;
}

bool UserActions::click(const ComPtr<host::CommandBarControl>& control) {
    endStep();
    // The control is found by identity, not by caption. Both sides are compared as the same base
    // pointer, and the click goes to the bar's own entry.
    for (const auto& bar : m_app->commandBarSet().bars())
        for (const auto& c : bar->controls())
            if (static_cast<host::CommandBarControl*>(c.get()) == control.get())
                return m_app->commandBarSet().click(c);
    fail(host::kObjectDeleted, host::text::kObjectDeleted);
}

bool UserActions::clickMenuItem(std::u16string_view bar, std::u16string_view caption) {
    endStep();
    // The caption must match exactly, case included. An unknown bar and an unknown caption end in
    // the same error.
    auto found = m_app->commandBarSet().bar(bar);
    if (found)
        for (const auto& c : found->controls())
            if (c->fields().caption == caption)
                return m_app->commandBarSet().click(c);
    fail(host::kInvalidArgument, host::text::kInvalidArgument);
}

void UserActions::hideRows(std::u16string_view rows, bool hidden) {
    endStep();
    auto sheet = activeWorksheet();
    // Only the rows of each area count: "B3:C5" hides rows 3 to 5 across the whole sheet.
    for (const Area& a : sheet->parseAreas(rows))
        sheet->setRowsHidden(a.top, a.bottom, hidden);
}

void UserActions::hideColumns(std::u16string_view columns, bool hidden) {
    endStep();
    auto sheet = activeWorksheet();
    // Here only the columns count: "B3:C5" hides columns B and C.
    for (const Area& a : sheet->parseAreas(columns))
        sheet->setColumnsHidden(a.left, a.right, hidden);
}

void UserActions::merge(std::u16string_view reference) {
    endStep();
    auto sheet = activeWorksheet();
    // Each area is merged by itself: "A1:B2,D1:D3" makes two blocks, not one.
    for (const Area& a : sheet->parseAreas(reference))
        sheet->merge(a);
}

void UserActions::unmerge(std::u16string_view reference) {
    endStep();
    auto sheet = activeWorksheet();
    for (const Area& a : sheet->parseAreas(reference))
        sheet->unmerge(a);
}

void UserActions::protectSheet() {
    endStep();
    auto book = activeBook();
    // Goes through the slot rather than activeWorksheet(), which would throw on a chart sheet; a
    // chart can be protected too.
    const auto& slot = book->activeSlot();
    if (slot.worksheet)
        slot.worksheet->setProtected(true);
    else
        slot.chart->setProtected(true);
}

void UserActions::unprotectSheet() {
    endStep();
    auto book = activeBook();
    const auto& slot = book->activeSlot();
    if (slot.worksheet)
        slot.worksheet->setProtected(false);
    else
        slot.chart->setProtected(false);
}

bool UserActions::undo() {
    // Closes the open step even when the history then refuses because a run is in progress. The
    // history belongs to the application, so the step undone may lie in a workbook that is not the
    // active one.
    endStep();
    return m_app->history().undo();
}

bool UserActions::redo() {
    endStep();
    return m_app->history().redo();
}

} // namespace quillet::sheet
