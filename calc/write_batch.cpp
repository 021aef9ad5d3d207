#include "calc/write_batch.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>

#include "calc/model.h"
#include "calc/uno_text.h"

namespace quillet::calc {

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;

// What one rectangle holds now, as Calc gives it both ways: its values tell
// a text from a formula's number, its formulas a text from a formula's text.
struct ReadBack {
    Area area;
    Sequence<Sequence<Any>> values;
    Sequence<Sequence<rtl::OUString>> formulas;

    // Whether the cell holds exactly the text `read`. Calc gives a text that
    // would type as something else with an apostrophe in front; a text
    // beginning with "=" as it is, as it gives a formula.
    bool holdsText(int row, int column, const std::u16string& read) const {
        const sal_Int32 r = row - area.top;
        const sal_Int32 c = column - area.left;
        rtl::OUString value;
        if (!(values[r][c] >>= value) || u16(value) != read)
            return false;
        const std::u16string formula = u16(formulas[r][c]);
        return formula == read || formula == u"'" + read;
    }
};

ReadBack readBack(const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area) {
    const Reference<css::table::XCellRange> range =
        sheet->getCellRangeByPosition(area.left - 1, area.top - 1, area.right - 1, area.bottom - 1);
    ReadBack back{
        area, Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray(),
        Reference<css::sheet::XCellRangeFormula>(range, UNO_QUERY_THROW)->getFormulaArray()};
    return back;
}

constexpr int kLastLine = std::numeric_limits<int>::max();

std::chrono::steady_clock::time_point steadyNow() {
    return std::chrono::steady_clock::now();
}

} // namespace

Areas rectanglesOf(const std::vector<std::pair<int, int>>& cells) {
    Areas done;
    Areas open; // those that reach the row above
    std::size_t i = 0;
    while (i < cells.size()) {
        const int row = cells[i].first;
        Areas reaching;
        while (i < cells.size() && cells[i].first == row) {
            const int left = cells[i].second;
            int right = left;
            while (++i < cells.size() && cells[i].first == row && cells[i].second == right + 1)
                ++right;
            const auto above = std::find_if(open.begin(), open.end(), [&](const Area& a) {
                return a.left == left && a.right == right && a.bottom == row - 1;
            });
            if (above != open.end()) {
                Area grown = *above;
                grown.bottom = row;
                open.erase(above);
                reaching.push_back(grown);
            } else {
                reaching.push_back({row, left, row, right});
            }
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(reaching);
    }
    done.insert(done.end(), open.begin(), open.end());
    return done;
}

WriteBatch::WriteBatch(Application& app) : m_app(app), m_clock(steadyNow) {
}

WriteBatch::~WriteBatch() = default;

void WriteBatch::setClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock(steadyNow);
}

bool WriteBatch::waits(const Worksheet* sheet, int row, int column) const {
    return m_cells.count({sheet, row, column}) > 0;
}

bool WriteBatch::waitsIn(const Worksheet* sheet, const Areas& areas) const {
    // Row by row over the rows that have waiting cells: a run asks this for
    // every write, with thousands waiting.
    const auto first = m_cells.lower_bound({sheet, 0, 0});
    if (first == m_cells.end() || std::get<0>(first->first) != sheet)
        return false;
    const int top = std::get<1>(first->first);
    const int bottom =
        std::get<1>(std::prev(m_cells.upper_bound({sheet, kLastLine, kLastLine}))->first);
    for (const Area& a : areas)
        for (int row = std::max(a.top, top); row <= std::min(a.bottom, bottom); ++row) {
            const auto at = m_cells.lower_bound({sheet, row, a.left});
            if (at != m_cells.end() && at->first <= Key{sheet, row, a.right})
                return true;
        }
    return false;
}

bool WriteBatch::waitsFor(const Worksheet* sheet) const {
    return m_sheets.count(sheet) > 0;
}

void WriteBatch::add(const ComPtr<Worksheet>& sheet, int row, int column, std::u16string read,
                     std::u16string text, std::uint64_t input) {
    beforeWrite(sheet.get(), {Area::cell({row, column})}, input);
    if (empty()) {
        // One round trip a batch: a write into a document or office that
        // is gone fails at once, as a write that goes straight in does.
        m_app.call([&] { sheet->sheet()->getCellByPosition(column - 1, row - 1); });
        m_input = input;
        m_due = m_clock() + m_wait;
    }
    m_cells[{sheet.get(), row, column}] = Cell{std::move(read), std::move(text)};
    m_sheets.emplace(sheet.get(), sheet);
    if (m_clock() >= m_due) {
        flushCells();
        m_wait = std::min(m_wait * 2, kLongestWait);
    } else {
        armTimer();
    }
}

void WriteBatch::beforeWrite(const Worksheet* sheet, const Areas& areas, std::uint64_t input) {
    if (m_failure && m_failedInput == input) {
        const host::Error failure = *m_failure;
        m_failure.reset();
        throw failure;
    }
    if (!empty() && (m_input != input || waitsIn(sheet, areas)))
        flush();
}

void WriteBatch::armTimer() {
    // Without an event loop on this thread the writes wait for the next
    // flush point instead.
    auto* loop = QCoreApplication::instance();
    if (!loop || loop->thread() != QThread::currentThread())
        return;
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { flushIfDue(); });
    }
    if (m_timer->isActive())
        return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_due - m_clock()).count();
    m_timer->start(int(std::clamp<std::int64_t>(left, 0, kLongestWait.count())));
}

void WriteBatch::flushIfDue() {
    if (empty())
        return;
    if (m_clock() < m_due) {
        armTimer();
        return;
    }
    flushQuietly();
    m_wait = std::min(m_wait * 2, kLongestWait);
}

void WriteBatch::flush() {
    if (m_failure && m_failedInput == m_input) {
        const host::Error failure = *m_failure;
        m_failure.reset();
        m_cells.clear();
        m_sheets.clear();
        throw failure;
    }
    flushCells();
    // The next writes are another stretch of work: their cells show soon.
    m_wait = kFirstWait;
}

void WriteBatch::flushQuietly() noexcept {
    const std::uint64_t input = m_input;
    try {
        flushCells();
    } catch (const host::Error& e) {
        m_failure = e;
        m_failedInput = input;
    }
}

void WriteBatch::inputEnded(std::uint64_t input) noexcept {
    if (waitsForInput(input)) {
        flushQuietly();
        m_wait = kFirstWait;
    }
    if (m_failure && m_failedInput == input) {
        std::fprintf(stderr, "quillet-calc: cells of the run could not be written: %s\n",
                     m_failure->what());
        m_failure.reset();
    }
}

void WriteBatch::flushCells() {
    if (m_timer)
        m_timer->stop();
    if (empty())
        return;
    auto cells = std::move(m_cells);
    auto sheets = std::move(m_sheets);
    m_cells.clear();
    m_sheets.clear();
    for (const auto& [key, sheet] : sheets) {
        std::map<std::pair<int, int>, Cell> ofSheet;
        for (auto it = cells.lower_bound({key, 0, 0});
             it != cells.end() && std::get<0>(it->first) == key; ++it)
            ofSheet.emplace(std::pair{std::get<1>(it->first), std::get<2>(it->first)},
                            std::move(it->second));
        // A document closed meanwhile takes its cells with it.
        if (sheet->book() && sheet->book()->app())
            flushSheet(sheet, std::move(ofSheet));
    }
}

void WriteBatch::flushSheet(const ComPtr<Worksheet>& sheet,
                            std::map<std::pair<int, int>, Cell> cells) {
    Workbook& book = *sheet->book();
    ReadCache& cache = m_app.cache();
    const std::uint64_t input = m_input;
    std::vector<std::pair<int, int>> positions;
    positions.reserve(cells.size());
    for (const auto& entry : cells)
        positions.push_back(entry.first);
    // Calc's API writes into a protected sheet; the host refuses, also what
    // was written before the person protected it and waited till now.
    if (sheet->protectedNow())
        fail(host::kSheetProtected, host::text::kProtected);
    m_app.call([&] {
        const auto& calcSheet = sheet->sheet();
        for (const Area& area : rectanglesOf(positions)) {
            // Sort and Calc's own Undo change cells without a word to us:
            // only a cell that still holds what was read is ours to write.
            const ReadBack back = readBack(calcSheet, area);
            std::vector<std::pair<int, int>> still;
            for (int r = area.top; r <= area.bottom; ++r)
                for (int c = area.left; c <= area.right; ++c) {
                    if (back.holdsText(r, c, cells.at({r, c}).read))
                        still.push_back({r, c});
                    else
                        cache.drop(sheet.get(), r, c);
                }
            const Areas parts =
                still.size() == std::size_t(area.count()) ? Areas{area} : rectanglesOf(still);
            for (const Area& part : parts) {
                Sequence<Sequence<Any>> rows(part.bottom - part.top + 1);
                for (int r = part.top; r <= part.bottom; ++r) {
                    Sequence<Any> row(part.right - part.left + 1);
                    for (int c = part.left; c <= part.right; ++c)
                        row.getArray()[c - part.left] <<= ou(cells.at({r, c}).text);
                    rows.getArray()[r - part.top] = std::move(row);
                }
                m_app.undo().beforeWrite(book, part.count(), input);
                Reference<css::sheet::XCellRangeData>(
                    calcSheet->getCellRangeByPosition(part.left - 1, part.top - 1, part.right - 1,
                                                      part.bottom - 1),
                    UNO_QUERY_THROW)
                    ->setDataArray(rows);
            }
        }
    });
}

void WriteBatch::forget(const Workbook* book) {
    for (auto it = m_sheets.begin(); it != m_sheets.end();) {
        if (it->second->book() == book || !it->second->book()) {
            const Worksheet* key = it->first;
            std::erase_if(m_cells,
                          [&](const auto& cell) { return std::get<0>(cell.first) == key; });
            it = m_sheets.erase(it);
        } else {
            ++it;
        }
    }
    if (m_timer && empty())
        m_timer->stop();
}

} // namespace quillet::calc
