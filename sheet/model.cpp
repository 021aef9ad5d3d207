#include "sheet/model.h"

#include "cells/ascii.h"
#include "cells/text_functions.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <queue>

#include "cells/proper.h"
#include "platform/text/utf8.h"
#include "sheet/calculation.h"
#include "sheet/cell_text.h"
#include "sheet/layout_file.h"
#include "sheet/sheet_command_bars.h"

namespace quillet::sheet {

void fail(std::int32_t number, std::u16string_view description) {
    throw host::Error(number, std::u16string(description));
}

namespace {

// Filling more cells than this with one content would exhaust memory long
// before it finished; clearing any number of cells stays cheap.
constexpr std::int64_t kMaxFilledCells = 10'000'000;

} // namespace

// ---- Worksheet --------------------------------------------------------------

Worksheet::Worksheet(Workbook* book, std::u16string name) : m_book(book), m_name(std::move(name)) {
}

// Callers can hold a sheet longer than its workbook keeps it. Such a sheet has a null m_book, and
// this turns its use into an error instead of a null dereference.
void Worksheet::checkAlive() const {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
}

std::u16string Worksheet::Name() {
    checkAlive();
    return m_name;
}

bool Worksheet::ProtectContents() {
    checkAlive();
    return m_protected;
}

ComPtr<host::Workbook> Worksheet::Parent() {
    checkAlive();
    return ComPtr<host::Workbook>(m_book);
}

ComPtr<host::Range> Worksheet::Cells() {
    checkAlive();
    return rangeOf({Area::wholeSheet()});
}

ComPtr<host::Range> Worksheet::Range(std::u16string_view reference) {
    checkAlive();
    return rangeOf(parseAreas(reference));
}

ComPtr<host::Range> Worksheet::UsedRange() {
    checkAlive();
    return rangeOf({usedArea()});
}

ComPtr<sheet::Range> Worksheet::rangeOf(Areas areas) {
    return com::make<sheet::Range>(ComPtr<Worksheet>(this), std::move(areas));
}

ComPtr<sheet::Range> Worksheet::rangeOf(const Area& area) {
    return com::make<sheet::Range>(ComPtr<Worksheet>(this), area);
}

// The reference may name a sheet and a book, but they must be this sheet and its book, compared
// without regard to ASCII case. On Sheet1 a reference naming SHEET1 passes and one naming Sheet2
// fails; it is not redirected there. Text that does not parse fails with the same error.
Areas Worksheet::parseAreas(std::u16string_view reference) const {
    const auto ref = formula::parseReference(reference);
    if (!ref || (ref->sheet && !formula::equalsIgnoringAsciiCase(*ref->sheet, m_name)) ||
        (ref->book && (!m_book || !formula::equalsIgnoringAsciiCase(*ref->book, m_book->name()))))
        fail(host::kFailed, host::text::kApplicationDefined);
    Areas out;
    for (const auto& a : ref->areas)
        out.push_back(Area::fromRef(a));
    return out;
}

const formula::CellContent* Worksheet::cellAt(CellPos p) const {
    return m_cells.find(p);
}

void Worksheet::notify(const std::function<void(ModelObserver&)>& call) {
    if (m_book && m_book->app())
        m_book->app()->notify(call);
}

// The prefix is kept together with the two names it was built from and rebuilt when either
// differs, so renaming needs no step to invalidate it. The returned reference holds its text until
// the next rebuild.
const std::u16string& Worksheet::externalPrefix() const {
    checkAlive();
    const std::u16string& book = m_book->name();
    if (m_prefix.empty() || m_prefixBook != book || m_prefixSheet != m_name) {
        m_prefix = formula::formatPrefix(book, m_name);
        m_prefixBook = book;
        m_prefixSheet = m_name;
    }
    return m_prefix;
}

void Worksheet::checkWritable() const {
    checkAlive();
    if (m_protected)
        fail(host::kSheetProtected, host::text::kProtected);
}

// Writes one cell and keeps the bookkeeping right, but neither checks protection nor recalculates
// nor tells observers: the caller does that, once for a whole batch. Returns false when the
// content is the same already, and then nothing is touched, not even the modified flag.
bool Worksheet::setCell(CellPos p, const formula::CellContent& content, bool record) {
    static const formula::CellContent empty{};
    const formula::CellContent* now = m_cells.find(p);
    const formula::CellContent& before = now ? *now : empty;
    if (before == content)
        return false;
    // The old content has to be recorded before the table changes below, because `before` may
    // refer to the entry that is about to be replaced.
    if (record && m_book && m_book->app())
        m_book->app()->history().record(*this, p, before);
    m_changed.insert(p);
    // A cached value belongs to the formula it was loaded with, so it goes as soon as the content
    // changes.
    if (!m_cached.empty())
        m_cached.erase(p);
    if (m_book)
        m_book->setModified(true);
    // m_textBytes is a running total: with 100 in all, replacing a cell of 10 by one of 4 gives
    // 94. The old size is taken off first, while `before` still refers to a live entry.
    m_textBytes -= before.textBytes();
    // Empty cells are not stored; a position missing from the table and an empty cell mean the
    // same.
    if (content.isEmpty()) {
        m_cells.erase(p);
    } else {
        m_textBytes += content.textBytes();
        m_cells.set(p, content);
    }
    return true;
}

bool Worksheet::inArray(CellPos p) const {
    return std::any_of(m_arrays.begin(), m_arrays.end(),
                       [&](const Area& a) { return a.contains(p); });
}

void Worksheet::writeCells(const Areas& areas, std::u16string_view text) {
    checkWritable();
    // An array written whole stops being one; part of it cannot be written.
    std::vector<std::size_t> covered;
    for (std::size_t i = 0; i < m_arrays.size(); ++i) {
        const Area& array = m_arrays[i];
        if (std::none_of(areas.begin(), areas.end(),
                         [&](const Area& a) { return a.intersects(array); }))
            continue;
        for (int r = array.top; r <= array.bottom; ++r)
            for (int c = array.left; c <= array.right; ++c)
                if (std::none_of(areas.begin(), areas.end(), [&](const Area& a) {
                        return a.contains(CellPos{r, c});
                    }))
                    fail(host::kFailed, host::text::kPartOfArray);
        covered.push_back(i);
    }
    formula::CellContent content = parseTyped(text);
    if (!content.isEmpty() && countCells(areas) > kMaxFilledCells)
        fail(host::kFailed, u"Not enough memory.");
    for (auto i = covered.rbegin(); i != covered.rend(); ++i)
        m_arrays.erase(m_arrays.begin() + std::ptrdiff_t(*i));
    if (!content.isEmpty() && areas.size() == 1 && areas.front().count() == 1) {
        // One cell, as a run writes them: nothing to collect.
        const CellPos p = areas.front().topLeft();
        if (setCell(p, content, true))
            recalculateAfter({&p, 1});
        tellChanged(areas);
        return;
    }
    std::vector<CellPos> written;
    for (const Area& a : areas) {
        if (content.isEmpty()) {
            // Only cells that hold something can change: visit those.
            std::vector<CellPos> held;
            m_cells.forEachIn(a,
                              [&](CellPos p, const formula::CellContent&) { held.push_back(p); });
            for (const CellPos& p : held)
                if (setCell(p, content, true))
                    written.push_back(p);
        } else {
            for (int r = a.top; r <= a.bottom; ++r)
                for (int c = a.left; c <= a.right; ++c)
                    if (setCell({r, c}, content, true))
                        written.push_back({r, c});
        }
    }
    recalculateAfter(written);
    tellChanged(areas);
}

void Worksheet::tellChanged(const Areas& areas) {
    notify([&](ModelObserver& o) { o.cellsChanged(*this, areas); });
    // An observer may have closed the workbook. No range is made for an
    // event nobody will hear.
    Application* app = m_book ? m_book->app() : nullptr;
    if (app && app->EnableEvents())
        app->raiseSheetChange(ComPtr<host::Sheet>(this), rangeOf(areas));
}

// Like writeCells, but with a content of its own for each position. `areas` is what gets
// announced, whether or not each of its cells changed.
void Worksheet::writeContents(const CellTable& contents, const Areas& areas) {
    checkWritable();
    std::vector<CellPos> written;
    for (const auto& [p, content] : contents)
        if (setCell(p, content, true))
            written.push_back(p);
    recalculateAfter(written);
    tellChanged(areas);
}

PackedCells Worksheet::restoreCells(const PackedCells& contents) {
    checkWritable();
    PackedCells replaced;
    std::vector<CellPos> positions;
    positions.reserve(contents.size());
    std::vector<CellPos> written;
    contents.forEach([&](CellPos p, const formula::CellContent& content) {
        const formula::CellContent* now = cellAt(p);
        replaced.add(p, now ? *now : formula::CellContent());
        if (setCell(p, content, false))
            written.push_back(p);
        positions.push_back(p);
    });
    if (positions.empty())
        return replaced;
    recalculateAfter(written);
    // The event names the cells in the order a range enumerates them.
    if (!contents.inCellOrder())
        std::sort(positions.begin(), positions.end());
    tellChanged(coalesce(positions));
    return replaced;
}

// Puts a cell in place without a history entry, a modified flag, a protection check or a
// SheetChange event. Observers and the calculator are still told. The optional cached value is a
// result that came with a formula.
void Worksheet::loadCell(CellPos p, formula::CellContent content,
                         std::optional<formula::CellContent> cached) {
    checkAlive();
    if (!m_cached.empty())
        m_cached.erase(p);
    if (const formula::CellContent* before = m_cells.find(p))
        m_textBytes -= before->textBytes();
    if (content.isEmpty()) {
        m_cells.erase(p);
    } else {
        // Just formulas keep a cached value; any other content is its own value. The old entry was
        // erased above, so a formula given without one has none.
        if (cached && content.kind() == formula::CellContent::Kind::Formula)
            m_cached[p] = std::move(*cached);
        m_textBytes += content.textBytes();
        m_cells.set(p, std::move(content));
    }
    if (m_book && m_book->app())
        m_book->app()->calculator().cellLoaded(*this, p);
    const Areas changed{Area::cell(p)};
    notify([&](ModelObserver& o) { o.cellsChanged(*this, changed); });
}

void Worksheet::loadCells(CellTable cells, std::map<CellPos, formula::CellContent> cached) {
    checkAlive();
    if (!m_cells.empty()) {
        for (const auto& [p, content] : cells) {
            auto value = cached.find(p);
            loadCell(p, content,
                     value == cached.end() ? std::nullopt
                                           : std::optional(std::move(value->second)));
        }
        return;
    }
    // A sheet without cells takes the table whole.
    m_cells = std::move(cells);
    m_cached.clear();
    m_textBytes = 0;
    for (const auto& [p, content] : m_cells)
        m_textBytes += content.textBytes();
    for (auto& [p, value] : cached)
        if (const formula::CellContent* content = m_cells.find(p);
            content && content->kind() == formula::CellContent::Kind::Formula)
            m_cached.insert_or_assign(p, std::move(value));
    if (m_cells.empty())
        return;
    if (m_book && m_book->app())
        m_book->app()->calculator().cellsLoaded(*this);
    const Areas changed{usedArea()};
    notify([&](ModelObserver& o) { o.cellsChanged(*this, changed); });
}

const formula::CellContent* Worksheet::cachedValue(CellPos p) const {
    auto it = m_cached.find(p);
    return it == m_cached.end() ? nullptr : &it->second;
}

// With an application the calculator decides what is shown. Without one the stored content is
// returned as it is, so a formula comes back as the formula and not as a result.
formula::CellContent Worksheet::shownContent(CellPos p) const {
    if (m_book && m_book->app())
        return m_book->app()->calculator().shownContent(*this, p);
    const formula::CellContent* content = cellAt(p);
    return content ? *content : formula::CellContent();
}

std::u16string Worksheet::shownText(CellPos p) const {
    return displayText(shownContent(p));
}

formula::ShownValue Worksheet::displayedValue(CellPos p) const {
    const formula::CellContent shown = shownContent(p);
    if (const formula::NumberFormat* format = numberFormatAt(p))
        return format->show(shown, m_book ? m_book->dateSystem() : formula::DateSystem());
    return {displayText(shown), std::nullopt};
}

void Worksheet::loadNumberFormats(std::vector<formula::NumberFormat> formats, FormatTable cells) {
    m_formats = std::move(formats);
    m_formatOf = std::move(cells);
}

const formula::NumberFormat* Worksheet::numberFormatAt(CellPos p) const {
    const std::uint32_t* index = m_formatOf.find(p);
    if (!index || *index >= m_formats.size() || m_formats[*index].isGeneral())
        return nullptr;
    return &m_formats[*index];
}

void Worksheet::loadSizes(std::map<int, Width> columnWidths, std::map<int, double> rowHeights) {
    m_columnWidths = std::move(columnWidths);
    m_rowHeights = std::move(rowHeights);
    // As read from the file: nothing for a writer to redo.
    notify([&](ModelObserver& o) { o.layoutChanged(*this); });
}

// Callers pass the cells that really changed; an empty list means no work and the calculator is
// not called.
void Worksheet::recalculateAfter(std::span<const CellPos> written) {
    if (!written.empty() && m_book && m_book->app())
        m_book->app()->calculator().cellsWritten(*this, written);
}

// The shared end of changes to hidden rows and columns, merges and protection. The version rises
// on each call, so a holder of an older number can tell that its layout is out of date.
void Worksheet::layoutChanged() {
    ++m_layoutVersion;
    if (m_book)
        m_book->setModified(true);
    notify([&](ModelObserver& o) { o.layoutChanged(*this); });
}

// An empty sheet has no bounds, so it answers A1; callers get an area of at least one cell.
Area Worksheet::usedArea() const {
    if (m_cells.empty())
        return Area::cell({1, 1});
    return m_cells.bounds();
}

void Worksheet::setRowsHidden(int first, int last, bool hidden) {
    checkWritable();
    // Rows count from 1 and both ends are included. A bad range fails before any row is touched.
    if (first < 1 || last > kMaxRow || first > last)
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    // insert and erase return different types; the casts to void give both branches of the
    // conditional the same one.
    for (int r = first; r <= last; ++r)
        hidden ? (void)m_hiddenRows.insert(r) : (void)m_hiddenRows.erase(r);
    layoutChanged();
}

void Worksheet::setColumnsHidden(int first, int last, bool hidden) {
    checkWritable();
    if (first < 1 || last > kMaxColumn || first > last)
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    for (int c = first; c <= last; ++c)
        hidden ? (void)m_hiddenColumns.insert(c) : (void)m_hiddenColumns.erase(c);
    layoutChanged();
}

// Keeps the merged areas free of overlaps. Merges lying wholly inside the new area are absorbed,
// and one that sticks out or surrounds it makes the call fail. With A1:B2 merged, merging A1:C3
// succeeds and replaces it, while merging B2:C3 is refused. A single cell is no merge and changes
// nothing.
void Worksheet::merge(const Area& area) {
    checkWritable();
    if (area.count() == 1)
        return;
    for (const Area& m : m_merged)
        if (m.intersects(area) && !area.contains(m))
            fail(host::kFailed, u"Cannot change part of a merged cell.");
    // After the check above, any merge that still touches the area is inside it, so removing those
    // leaves nothing that could overlap the new one.
    std::erase_if(m_merged, [&](const Area& m) { return area.contains(m); });
    const CellPos keep = area.topLeft();
    std::vector<CellPos> dropped;
    m_cells.forEachIn(area, [&](CellPos p, const formula::CellContent&) {
        if (p != keep)
            dropped.push_back(p);
    });
    // A merged area shows one content, that of its top left cell, so the others are cleared. They
    // were gathered beforehand because setCell erases from the table being walked.
    for (const CellPos& p : dropped)
        setCell(p, {}, false);
    recalculateAfter(dropped);
    m_merged.push_back(area);
    // The new merge may cut through the current selection, which must contain merges whole.
    m_selection = expandToMerges(m_selection);
    layoutChanged();
}

namespace {

// Whether two of the areas share a cell. A sweep down the rows keeps the
// areas spanning the current row by their left column; as long as no two
// overlap, their columns are disjoint, so only the neighbours of a new one
// can overlap it.
bool anyOverlap(Areas areas) {
    std::sort(areas.begin(), areas.end(),
              [](const Area& a, const Area& b) { return a.top < b.top; });
    std::map<int, Area> spanning;
    using Ending = std::pair<int, int>; // bottom row, left column
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
    for (const Area& a : areas) {
        // Strictly less: an area ending in row 5 still shares that row with one starting in row 5,
        // so it stays until row 6.
        while (!endings.empty() && endings.top().first < a.top) {
            spanning.erase(endings.top().second);
            endings.pop();
        }
        // The first spanning area that starts at or right of the new one; the one before it starts
        // further left. With columns 1-3 and 6-8 spanning, a new 4-5 fits, since 6 is past 5 and 3
        // is before 4. A new 3-5 meets the left neighbour, which reaches 3.
        const auto next = spanning.lower_bound(a.left);
        if (next != spanning.end() && next->second.left <= a.right)
            return true;
        if (next != spanning.begin() && std::prev(next)->second.right >= a.left)
            return true;
        // The left column is free as a key: an area with the same one would have been reported as
        // an overlap above.
        spanning.emplace(a.left, a);
        endings.emplace(a.bottom, a.left);
    }
    return false;
}

} // namespace

void Worksheet::loadMerges(Areas areas) {
    // Done first so that single cells, which merge() would ignore, neither count as overlaps nor
    // end up in m_merged.
    std::erase_if(areas, [](const Area& a) { return a.count() == 1; });
    // Only areas that cannot interact go in at once; anything else takes
    // merge()'s rules one area at a time.
    if (!m_merged.empty() || !m_cells.empty() || anyOverlap(areas)) {
        for (const Area& a : areas)
            merge(a);
        return;
    }
    // Returns before checkWritable, so an empty list does not fail on a protected sheet.
    if (areas.empty())
        return;
    checkWritable();
    // There are no contents to clear and no merges to absorb here, so the list is taken as it is,
    // with one layout notice instead of one per area.
    m_merged = std::move(areas);
    m_selection = expandToMerges(m_selection);
    layoutChanged();
}

// A merge that is merely touched goes entirely; none is shrunk to the part outside the area.
void Worksheet::unmerge(const Area& area) {
    checkWritable();
    std::erase_if(m_merged, [&](const Area& m) { return m.intersects(area); });
    layoutChanged();
}

// Grows each area until it cuts through no merge. One pass may not do, since growing can reach a
// merge already looked at. With merges B2:C2 and A1:B1 in that order, A1:A2 first grows to A1:B2
// and on the second pass to A1:C2. It ends because merges already contained no longer count.
Areas Worksheet::expandToMerges(Areas areas) const {
    for (Area& a : areas) {
        bool grown = true;
        while (grown) {
            grown = false;
            for (const Area& m : m_merged) {
                if (m.intersects(a) && !a.contains(m)) {
                    a = {std::min(a.top, m.top), std::min(a.left, m.left),
                         std::max(a.bottom, m.bottom), std::max(a.right, m.right)};
                    grown = true;
                }
            }
        }
    }
    return areas;
}

// Checks that the sheet is alive but not that it is writable; otherwise protection could never be
// switched off again.
void Worksheet::setProtected(bool on) {
    checkAlive();
    if (m_protected == on)
        return;
    m_protected = on;
    layoutChanged();
}

// Changes the selection and tells observers, but leaves the event to the caller, who learns from
// the result whether there is anything to raise. Moving just the active cell within the same areas
// returns false.
bool Worksheet::setSelection(Areas areas, std::optional<CellPos> active) {
    checkAlive();
    if (areas.empty())
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    areas = expandToMerges(std::move(areas));
    // The active cell starts as the top left of the first area, and the requested one replaces it
    // if it lies in the selection. If the outcome is inside a merge, it moves to the merge's top
    // left cell: asking for B2 in a merged A1:B2 gives A1.
    CellPos cell = areas.front().topLeft();
    if (active &&
        std::any_of(areas.begin(), areas.end(), [&](const Area& a) { return a.contains(*active); }))
        cell = *active;
    for (const Area& m : m_merged)
        if (m.contains(cell))
            cell = m.topLeft();
    // Leaving a selected shape counts as a change even when the areas are equal. This has to be
    // worked out before the members below are overwritten.
    const bool changed = areas != m_selection || m_selectedShape;
    m_selection = std::move(areas);
    m_activeCell = cell;
    m_selectedShape = nullptr;
    notify([&](ModelObserver& o) { o.selectionChanged(*this); });
    return changed;
}

void Worksheet::notifySelectionChange() {
    // A change handler may have closed the workbook meanwhile.
    if (!m_book)
        return;
    if (Application* app = m_book->app())
        app->raiseSheetSelectionChange(ComPtr<host::Sheet>(this), rangeOf(m_selection));
}

void Worksheet::select(Areas areas, std::optional<CellPos> active) {
    if (setSelection(std::move(areas), active))
        notifySelectionChange();
}

// Inside the current selection the areas stay and just the active cell moves, with no event.
// Outside it, or while a shape is selected, the cell becomes the whole selection by way of
// select().
void Worksheet::moveActiveCell(CellPos p) {
    checkAlive();
    const bool inside =
        !m_selectedShape && std::any_of(m_selection.begin(), m_selection.end(),
                                        [&](const Area& a) { return a.contains(p); });
    if (inside) {
        m_activeCell = p;
        notify([&](ModelObserver& o) { o.selectionChanged(*this); });
    } else
        select({Area::cell(p)});
}

ComPtr<Shape> Worksheet::addShape(std::u16string kind) {
    checkAlive();
    // Numbers run separately for each kind, and a kind seen for the first time starts from 0, so
    // its first shape ends in 1.
    const int n = ++m_shapeCounters[kind];
    auto shape = com::make<Shape>(kind, kind + u" " + toU16(n));
    m_shapes.push_back(shape);
    notify([&](ModelObserver& o) { o.layoutChanged(*this); });
    return shape;
}

// The shape must be one of this sheet's own. The cell selection stays beneath it, and setSelection
// later clears the shape.
void Worksheet::selectShape(const ComPtr<Shape>& shape) {
    checkAlive();
    if (std::find(m_shapes.begin(), m_shapes.end(), shape) == m_shapes.end())
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    m_selectedShape = shape;
    notify([&](ModelObserver& o) { o.selectionChanged(*this); });
}

// ---- Chart ------------------------------------------------------------------

std::u16string Chart::Name() {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    return m_name;
}

bool Chart::ProtectContents() {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    return m_protected;
}

void Chart::setProtected(bool on) {
    if (on == m_protected)
        return;
    m_protected = on;
    if (m_book && m_book->app())
        m_book->app()->notify([&](ModelObserver& o) { o.chartChanged(*this); });
}

ComPtr<host::Workbook> Chart::Parent() {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    return ComPtr<host::Workbook>(m_book);
}

// ---- Window, Workbook -------------------------------------------------------

std::u16string Window::Caption() {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    return m_book->name();
}

ComPtr<host::Workbook> Window::Workbook() {
    // A detached window answers with null here, where Caption fails.
    return m_book ? ComPtr<host::Workbook>(m_book) : ComPtr<host::Workbook>();
}

// A slot is filled with either a worksheet or a chart, so when there is no worksheet the chart is
// the sheet.
ComPtr<host::Sheet> Workbook::SheetSlot::sheet() const {
    if (worksheet)
        return worksheet;
    return chart;
}

const std::u16string& Workbook::SheetSlot::name() const {
    return worksheet ? worksheet->name() : chart->name();
}

// A workbook starts with one worksheet and removeSheet refuses to take the last, so until it is
// closed there is a sheet for m_active to point to.
Workbook::Workbook(Application* app, std::u16string name, std::u16string firstSheet)
    : m_app(app), m_name(std::move(name)), m_window(com::make<sheet::Window>(this)) {
    m_sheets.push_back({com::make<sheet::Worksheet>(this, std::move(firstSheet)), {}});
}

std::u16string Workbook::Name() {
    return m_name;
}

ComPtr<host::Sheet> Workbook::ActiveSheet() {
    if (!m_app || m_sheets.empty())
        return {};
    return activeSlot().sheet();
}

std::optional<std::size_t> Workbook::findSheet(std::u16string_view name) const {
    for (std::size_t i = 0; i < m_sheets.size(); ++i)
        if (formula::equalsIgnoringAsciiCase(m_sheets[i].name(), name))
            return i;
    return std::nullopt;
}

// Takes the lowest free number: with Sheet1 and Sheet3 present, the stem Sheet gives Sheet2. Names
// of worksheets and charts are searched together.
std::u16string Workbook::nextName(std::u16string_view stem) const {
    for (int n = 1;; ++n) {
        std::u16string name = std::u16string(stem) + toU16(n);
        if (!findSheet(name))
            return name;
    }
}

// A given name must be neither empty nor in use by any sheet or chart. The new sheet goes to the
// end and does not become the active one.
ComPtr<sheet::Worksheet> Workbook::addWorksheet(std::optional<std::u16string> name) {
    if (!m_app)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    if (name && (name->empty() || findSheet(*name)))
        fail(host::kFailed, u"That name is already taken. Try a different one.");
    auto sheet = com::make<sheet::Worksheet>(this, name ? *name : nextName(u"Sheet"));
    m_sheets.push_back({sheet, {}});
    notifyWorkbooks();
    return sheet;
}

ComPtr<sheet::Chart> Workbook::addChart(std::optional<std::u16string> name) {
    if (!m_app)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    if (name && (name->empty() || findSheet(*name)))
        fail(host::kFailed, u"That name is already taken. Try a different one.");
    auto chart = com::make<sheet::Chart>(this, name ? *name : nextName(u"Chart"));
    m_sheets.push_back({{}, chart});
    notifyWorkbooks();
    return chart;
}

void Workbook::activateSheet(std::size_t index) {
    if (!m_app)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    if (index >= m_sheets.size())
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    if (index == m_active)
        return;
    m_active = index;
    notifyWorkbooks();
    m_app->raiseSheetActivate(m_sheets[index].sheet());
}

void Workbook::removeSheet(std::size_t index) {
    if (!m_app)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    if (index >= m_sheets.size() || m_sheets.size() == 1)
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    // A copy, so that its references keep the sheet alive after the slot is erased.
    const SheetSlot slot = m_sheets[index];
    m_sheets.erase(m_sheets.begin() + std::ptrdiff_t(index));
    // The calculator hears of it before detach, while the sheet still knows its workbook.
    if (slot.worksheet)
        m_app->calculator().sheetRemoved(*slot.worksheet);
    if (slot.worksheet)
        slot.worksheet->detach();
    if (slot.chart)
        slot.chart->detach();
    // Keeps m_active on the same sheet when one before it goes: 3 becomes 2 after removing 1. If
    // the active sheet itself was last, the new last one takes over; if it was further forward,
    // the index stays and now means the sheet that followed.
    if (m_active > index || m_active == m_sheets.size())
        --m_active;
    notifyWorkbooks();
}

void Workbook::rename(std::u16string name) {
    if (name.empty())
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    m_name = std::move(name);
    // The sheets need no call of their own: externalPrefix compares the book's name the next time
    // it is asked.
    notifyWorkbooks();
}

void Workbook::notifyWorkbooks() {
    if (m_app)
        m_app->notify([](ModelObserver& o) { o.workbooksChanged(); });
}

// Takes the workbook apart from the inside out: the calculator is told while the sheets are still
// attached, then sheets and window are detached, and the application pointer goes last. Objects
// still held elsewhere fail or answer null from then on. No notice is sent; that is up to the
// application.
void Workbook::close() {
    if (m_app)
        m_app->calculator().workbookClosed(*this);
    for (const SheetSlot& s : m_sheets) {
        if (s.worksheet)
            s.worksheet->detach();
        if (s.chart)
            s.chart->detach();
    }
    m_sheets.clear();
    m_window->detach();
    m_app = nullptr;
}

// ---- WorksheetFunction ------------------------------------------------------

double WorksheetFunction::Find(std::u16string_view findText, std::u16string_view withinText,
                               double start) {
    return cells::findText(findText, withinText, start);
}

std::u16string WorksheetFunction::Replace(std::u16string_view oldText, double start,
                                          double numChars, std::u16string_view newText) {
    return cells::replaceText(oldText, start, numChars, newText);
}

// ---- Application ------------------------------------------------------------

Application::Application(Passkey)
    : m_worksheetFunction(com::make<sheet::WorksheetFunction>()),
      m_calculator(std::make_unique<Calculator>(*this)) {
    // Messages from the history reach the observers as status messages.
    m_history.setNotice([this](std::u16string_view message) {
        notify([&](ModelObserver& o) { o.statusMessage(message); });
    });
}

ComPtr<Application> Application::create(ErrorReporter reporter) {
    auto app = com::make<Application>(Passkey{});
    // The reporter is set before the command bars are made, so an error reported during that step
    // already reaches it.
    app->setErrorReporter(std::move(reporter));
    app->m_commandBars = com::make<CommandBarSet>(app.get(), userLayoutFile());
    return app;
}

Application::~Application() {
    // Nobody may be told anything now: a notification would take a
    // reference to an object already being destroyed.
    closeQuietly();
    if (m_commandBars)
        m_commandBars->detach();
}

ComPtr<Workbook> Application::activeWorkbook() const {
    return m_active;
}

ComPtr<host::Sheet> Application::ActiveSheet() {
    return m_active ? m_active->ActiveSheet() : ComPtr<host::Sheet>();
}

ComPtr<host::Workbook> Application::ActiveWorkbook() {
    return m_active;
}

ComPtr<host::Window> Application::ActiveWindow() {
    return m_active ? ComPtr<host::Window>(m_active->window()) : ComPtr<host::Window>();
}

// A chart sheet is its own selection; on a worksheet a selected shape takes precedence over the
// cells. Without an active workbook the answer is null, whereas ActiveCell fails.
ComPtr<host::Dispatch> Application::Selection() {
    if (!m_active)
        return {};
    const auto& slot = m_active->activeSlot();
    if (slot.chart)
        return slot.chart;
    if (slot.worksheet->selectedShape())
        return slot.worksheet->selectedShape();
    return slot.worksheet->rangeOf(slot.worksheet->selection());
}

ComPtr<host::Range> Application::ActiveCell() {
    if (!m_active || !m_active->activeSlot().worksheet)
        fail(host::kObjectNotSet, host::text::kObjectNotSet);
    const auto& sheet = m_active->activeSlot().worksheet;
    return sheet->rangeOf({Area::cell(sheet->activeCell())});
}

void Application::setCalculation(std::int32_t mode) {
    if (mode != host::xlCalculationManual && mode != host::xlCalculationAutomatic)
        fail(host::kFailed, u"Unable to set the Calculation property of the Application class");
    // Both comparisons need the old mode, so they come before the assignment. The calculator is
    // called after it and so finds automatic mode already set.
    const bool resumed =
        mode == host::xlCalculationAutomatic && m_calculation == host::xlCalculationManual;
    const bool changed = mode != m_calculation;
    m_calculation = mode;
    if (resumed)
        m_calculator->automaticResumed();
    if (changed)
        notify([](ModelObserver& o) { o.calculationChanged(); });
}

void Application::setScreenUpdating(bool on) {
    if (on == m_screenUpdating)
        return;
    m_screenUpdating = on;
    notify([](ModelObserver& o) { o.screenUpdatingChanged(); });
}

void Application::Calculate() {
    m_calculator->calculate();
}

std::u16string Application::Proper(std::u16string_view text) {
    return cells::properCase(text);
}

ComPtr<host::WorksheetFunction> Application::WorksheetFunction() {
    return m_worksheetFunction;
}

ComPtr<host::CommandBars> Application::CommandBars() {
    return m_commandBars;
}

ComPtr<Workbook> Application::newWorkbook() {
    // The counter goes up for each new workbook and is not lowered on closing: after Book2 is
    // closed, the next one is Book3.
    auto book = com::make<Workbook>(this, u"Book" + toU16(++m_bookCounter));
    m_workbooks.push_back(book);
    activateWorkbook(book);
    return book;
}

ComPtr<Workbook> Application::openWorkbook(std::u16string name, std::u16string firstSheet) {
    if (name.empty() || firstSheet.empty())
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    auto book = com::make<Workbook>(this, std::move(name), std::move(firstSheet));
    m_workbooks.push_back(book);
    // Set directly and not through activateWorkbook, so that no WindowActivate event is raised
    // yet. The caller can load the contents first and then call finishOpening, which raises it.
    m_active = book;
    notify([](ModelObserver& o) { o.workbooksChanged(); });
    return book;
}

void Application::finishOpening(const ComPtr<Workbook>& book) {
    // Skipped when another workbook has become active, or this one was closed, since it was
    // opened.
    if (book && m_active == book)
        raiseWindowActivate(book);
}

void Application::closeWorkbook(const ComPtr<Workbook>& book) {
    const auto it = std::find(m_workbooks.begin(), m_workbooks.end(), book);
    if (it == m_workbooks.end())
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    // Holds the workbook until the end of the call, since the list's reference and perhaps the
    // active one are given up below.
    const ComPtr<Workbook> keep = book;
    m_workbooks.erase(it);
    book->close();
    m_history.forget(book.get());
    if (m_active == book) {
        m_active = nullptr;
        // The workbook last added to the list takes over, not the one used before.
        if (!m_workbooks.empty())
            activateWorkbook(m_workbooks.back());
    }
    notify([](ModelObserver& o) { o.workbooksChanged(); });
}

// The workbook must be in the list, so a closed one cannot become active again. If it is active
// already, nobody is told.
void Application::activateWorkbook(const ComPtr<Workbook>& book) {
    if (std::find(m_workbooks.begin(), m_workbooks.end(), book) == m_workbooks.end())
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    if (m_active == book)
        return;
    m_active = book;
    notify([](ModelObserver& o) { o.workbooksChanged(); });
    raiseWindowActivate(book);
}

void Application::closeAll() {
    const bool hadBooks = !m_workbooks.empty();
    closeQuietly();
    if (hadBooks)
        notify([](ModelObserver& o) { o.workbooksChanged(); });
}

// Empties the application without telling observers, for the destructor and for closeAll, which
// sends the notice itself.
void Application::closeQuietly() {
    m_active = nullptr;
    // The list is moved out before any workbook closes, so whatever asks the application meanwhile
    // finds no workbooks. The clear that follows gives the moved-from vector a definite state.
    auto books = std::move(m_workbooks);
    m_workbooks.clear();
    for (const auto& b : books)
        b->close();
    m_history.clear();
}

void Application::setErrorReporter(ErrorReporter reporter) {
    m_errorReporter = std::move(reporter);
}

// The reporter gets the message first and ends the matter if it returns. If it throws, the message
// goes to stderr. Without a reporter, the first ten messages are also kept in m_unshown, and the
// limit stops that list from growing without end.
void Application::reportError(std::u16string_view message) const {
    if (m_errorReporter) {
        try {
            m_errorReporter(message);
            return;
        } catch (...) {
            // A broken reporter must not end the host; fall back to stderr.
        }
    } else if (m_unshown.size() < 10) {
        m_unshown.emplace_back(message);
    }
    std::cerr << "quillet-sheet: " << quillet::text::toUtf8(message) << '\n';
}

// Turns any exception from the callback into a report, so a failing observer or sink neither stops
// the others nor breaks off the change that was being announced.
void Application::guarded(const std::function<void()>& f) const {
    try {
        f();
    } catch (...) {
        reportError(host::describeException(std::current_exception()));
    }
}

void Application::notify(const std::function<void(ModelObserver&)>& call) {
    if (m_observers.empty())
        return;
    // An observer may drop the last outside reference to the application; this one keeps it alive
    // until the loop is done.
    const ComPtr<Application> keepAlive(this);
    m_observers.forEachInSnapshot([&](const auto& entry) {
        // The loop runs over a snapshot, so an observer withdrawn by an earlier one is still in it
        // and has to be skipped here.
        if (m_observers.stillAdvised(entry))
            guarded([&] { call(*entry.sink); });
    });
}

void Application::deliver(const std::function<void(host::ApplicationEvents&)>& call) {
    // Tested once per event: a sink that switches events off silences the events that follow, but
    // the remaining sinks still get this one.
    if (!m_enableEvents)
        return;
    const ComPtr<Application> keepAlive(this);
    for (const auto& entry : m_sinks.snapshot()) {
        if (!m_sinks.stillAdvised(entry))
            continue;
        guarded([&] { call(*entry.sink); });
    }
}

void Application::raiseSheetActivate(const ComPtr<host::Sheet>& sheet) {
    deliver([&](host::ApplicationEvents& s) { s.SheetActivate(sheet); });
}

void Application::raiseSheetChange(const ComPtr<host::Sheet>& sheet,
                                   const ComPtr<host::Range>& target) {
    deliver([&](host::ApplicationEvents& s) { s.SheetChange(sheet, target); });
}

void Application::raiseSheetSelectionChange(const ComPtr<host::Sheet>& sheet,
                                            const ComPtr<host::Range>& target) {
    deliver([&](host::ApplicationEvents& s) { s.SheetSelectionChange(sheet, target); });
}

void Application::raiseWindowActivate(const ComPtr<Workbook>& book) {
    const ComPtr<host::Workbook> wb = book;
    // The window is fetched before delivery, so each sink receives the same two objects even if an
    // earlier one closes the workbook.
    const ComPtr<host::Window> wn = book->window();
    deliver([&](host::ApplicationEvents& s) { s.WindowActivate(wb, wn); });
}

} // namespace quillet::sheet
