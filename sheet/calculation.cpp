#include "sheet/calculation.h"

#include <algorithm>
#include <map>

#include "cells/ascii.h"
#include "cells/host_case.h"
#include "host/application.h"
#include "sheet/cell_text.h"
#include "sheet/model.h"

namespace quillet::sheet {

using formula::AreaAddress;
using formula::CellAddress;
using formula::CellContent;
using formula::Value;

namespace {

// Sheet keys fold case the way sheet names compare (ASCII only), so that
// "sheet2!A1" and "Sheet2!A1" read the same cells.
std::u16string folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        c = formula::asciiLower(c);
    return out;
}

bool isFormula(const CellContent* content) {
    return content && content->kind() == CellContent::Kind::Formula;
}

} // namespace

// What a formula in `own` reads: stored cells as they are, formula cells as
// they show now.
class Calculator::Resolver final : public formula::CellResolver {
public:
    Resolver(Calculator& calculator, Worksheet& own) : m_calculator(calculator), m_own(own) {}

    Value cellValue(const std::optional<std::u16string>& sheet, int row, int column) override {
        const Worksheet* target = targetOf(sheet);
        if (!target)
            return Value::error(formula::ErrorValue::Ref);
        const CellPos p{row, column};
        const CellContent* content = target->cellAt(p);
        return content ? m_calculator.storedValue(*target, p, *content, m_probe) : Value();
    }

    bool sheetExists(const std::optional<std::u16string>& sheet) override {
        return targetOf(sheet) != nullptr;
    }

    void visitCells(const std::optional<std::u16string>& sheet, const formula::AreaRef& area,
                    const formula::CellVisitor& visit) override {
        const Worksheet* target = targetOf(sheet);
        if (!target)
            return;
        // Jumps from stored cell to stored cell, so a whole column costs
        // what it holds, not a million lookups.
        const auto& cells = target->cells();
        const int left = area.first.column;
        const int right = area.last.column;
        auto it = cells.lower_bound({area.first.row, left});
        while (it != cells.end() && it->first.row <= area.last.row) {
            const CellPos p = it->first;
            if (p.column < left) {
                it = cells.lower_bound({p.row, left});
                continue;
            }
            if (p.column > right) {
                it = cells.lower_bound({p.row + 1, left});
                continue;
            }
            if (!visit(m_calculator.storedValue(*target, p, it->second, m_probe)))
                return;
            ++it;
        }
    }

    // The model keeps no defined names, while a file's formulas may use
    // theirs: such a formula must show its cached value, and one typed here
    // with an unknown name shows #NAME? either way.
    bool isDefinedName(const std::optional<std::u16string>&, std::u16string_view) override {
        return true;
    }

private:
    const Worksheet* targetOf(const std::optional<std::u16string>& sheet) {
        if (!sheet)
            return &m_own;
        Workbook* book = m_own.book();
        if (!book)
            return nullptr;
        const auto index = book->findSheet(*sheet);
        return index ? book->sheets()[*index].worksheet.get() : nullptr; // a chart holds no cells
    }

    Calculator& m_calculator;
    Worksheet& m_own;
    CellAddress m_probe; // reused, so reading formula cells allocates once
};

Calculator::Calculator(Application& app) : m_app(app), m_caseMapping(cells::hostCaseMapping()) {
}

Calculator::~Calculator() = default;

bool Calculator::automatic() const {
    return m_app.Calculation() == host::xlCalculationAutomatic;
}

const std::u16string& Calculator::keyOf(const Worksheet& sheet) {
    auto found = m_keys.find(&sheet);
    if (found != m_keys.end())
        return found->second;
    const Workbook* book = sheet.book();
    auto [id, added] = m_bookIds.try_emplace(book, m_nextBookId);
    if (added)
        ++m_nextBookId;
    std::u16string key = toU16(id->second) + u"|" + folded(sheet.name());
    return m_keys.emplace(&sheet, std::move(key)).first->second;
}

CellAddress Calculator::addressOf(const Worksheet& sheet, CellPos p) {
    return {keyOf(sheet), p.row, p.column};
}

CellContent Calculator::shownFor(const FormulaCell& cell) const {
    if (cell.evaluated)
        return cell.shown;
    const CellContent* cached = cell.sheet->cachedValue(cell.pos);
    return formula::shownResult({}, cached ? std::optional<CellContent>(*cached) : std::nullopt);
}

Value Calculator::storedValue(const Worksheet& sheet, CellPos p, const CellContent& content,
                              CellAddress& probe) {
    if (content.kind() != CellContent::Kind::Formula)
        return formula::valueOf(content);
    probe.sheet = keyOf(sheet);
    probe.row = p.row;
    probe.column = p.column;
    const auto found = m_formulas.find(probe);
    if (found != m_formulas.end())
        return formula::valueOf(shownFor(found->second));
    const CellContent* cached = sheet.cachedValue(p);
    return formula::valueOf(
        formula::shownResult({}, cached ? std::optional<CellContent>(*cached) : std::nullopt));
}

bool Calculator::refresh(Worksheet& sheet, CellPos p) {
    const CellContent* content = sheet.cellAt(p);
    // With no formula anywhere a constant has nothing to forget or tell.
    if (!isFormula(content) && m_formulas.empty())
        return false;
    CellAddress address = addressOf(sheet, p);
    // An array formula's cells show what the file cached: this evaluator
    // works cell by cell.
    if (!isFormula(content) || sheet.inArray(p)) {
        if (m_formulas.erase(address) != 0) {
            m_graph.remove(address);
            m_dirty.erase(address);
        }
        return false;
    }
    FormulaCell cell;
    cell.sheet = &sheet;
    cell.pos = p;
    cell.formula = formula::Formula::parse(content->textValue());
    std::vector<AreaAddress> precedents;
    if (cell.formula) {
        const std::u16string& own = keyOf(sheet);
        const std::u16string book = own.substr(0, own.find(u'|') + 1);
        // A sheet named but not there (yet) still gets its key: a formula
        // loaded before the sheet it reads must hear of that sheet's cells.
        precedents = formula::keyedPrecedents(
            *cell.formula, own, [&](std::u16string_view name) -> std::optional<std::u16string> {
                return book + folded(name);
            });
    }
    m_graph.setPrecedents(address, std::move(precedents));
    m_formulas.insert_or_assign(std::move(address), std::move(cell));
    return true;
}

bool Calculator::evaluateCell(FormulaCell& cell, bool circular) {
    ++m_recalculated;
    formula::Evaluation evaluation;
    if (circular) {
        evaluation.evaluated = true;
        evaluation.value = Value::error(formula::ErrorValue::Ref);
    } else if (cell.formula) {
        Resolver resolver(*this, *cell.sheet);
        evaluation = formula::evaluate(*cell.formula, resolver, m_caseMapping);
    }
    const CellContent* cached = cell.sheet->cachedValue(cell.pos);
    CellContent shown = formula::shownResult(
        evaluation, cached ? std::optional<CellContent>(*cached) : std::nullopt);
    const bool changed = !cell.evaluated || shown != cell.shown;
    cell.shown = std::move(shown);
    cell.evaluated = true;
    cell.computed = evaluation.evaluated;
    return changed;
}

void Calculator::run(const std::vector<formula::DependencyGraph::Step>& steps,
                     bool notifyObservers) {
    std::map<Worksheet*, std::vector<CellPos>> changed;
    for (const auto& step : steps) {
        auto found = m_formulas.find(step.cell);
        if (found == m_formulas.end())
            continue;
        m_dirty.erase(step.cell);
        if (evaluateCell(found->second, step.circular) && notifyObservers)
            changed[found->second.sheet].push_back(found->second.pos);
    }
    // Every sheet held first: an observer may close a workbook meanwhile.
    std::vector<std::pair<ComPtr<Worksheet>, Areas>> notices;
    for (auto& [sheet, cells] : changed) {
        std::sort(cells.begin(), cells.end());
        notices.emplace_back(ComPtr<Worksheet>(sheet), coalesce(cells));
    }
    for (const auto& [sheet, areas] : notices)
        if (sheet->book())
            m_app.notify([&sheet = sheet, &areas = areas](ModelObserver& o) {
                o.cellsChanged(*sheet, areas);
            });
}

void Calculator::settleLoads(bool notifyObservers) {
    if (m_loaded.empty())
        return;
    if (m_formulas.empty()) {
        m_loaded.clear(); // constants alone need nothing
        m_loaded.shrink_to_fit();
        return;
    }
    std::vector<CellAddress> loaded;
    loaded.reserve(m_loaded.size());
    for (const auto& [sheet, p] : m_loaded)
        loaded.push_back(addressOf(*sheet, p));
    m_loaded.clear();
    m_loaded.shrink_to_fit();
    // When every formula there is came with the load, the constants loaded
    // can only be read by those: starting from the formulas is enough.
    std::vector<CellAddress> formulas;
    std::unordered_set<CellAddress, formula::CellAddressHash> distinct;
    for (const CellAddress& address : loaded)
        if (m_formulas.count(address) && distinct.insert(address).second)
            formulas.push_back(address);
    if (distinct.size() == m_formulas.size())
        loaded = std::move(formulas);
    run(m_graph.recalculationAfter(loaded), notifyObservers);
}

CellContent Calculator::shownContent(const Worksheet& sheet, CellPos p) {
    settleLoads(false);
    const CellContent* content = sheet.cellAt(p);
    if (!content)
        return {};
    if (!isFormula(content))
        return *content;
    const auto found = m_formulas.find(addressOf(sheet, p));
    if (found != m_formulas.end())
        return shownFor(found->second);
    const CellContent* cached = sheet.cachedValue(p);
    return formula::shownResult({}, cached ? std::optional<CellContent>(*cached) : std::nullopt);
}

bool Calculator::isComputed(const Worksheet& sheet, CellPos p) {
    settleLoads(false);
    const CellAddress address = addressOf(sheet, p);
    const auto found = m_formulas.find(address);
    // A formula waiting for manual recalculation shows an old value.
    return found != m_formulas.end() && found->second.evaluated && found->second.computed &&
           !m_dirty.count(address);
}

std::u16string Calculator::shownText(const Worksheet& sheet, CellPos p) {
    return displayText(shownContent(sheet, p));
}

Value Calculator::value(const Worksheet& sheet, CellPos p) {
    settleLoads(false);
    const CellContent* content = sheet.cellAt(p);
    CellAddress probe;
    return content ? storedValue(sheet, p, *content, probe) : Value();
}

bool Calculator::isDirty(const Worksheet& sheet, CellPos p) const {
    const auto key = m_keys.find(&sheet);
    return key != m_keys.end() && m_dirty.count({key->second, p.row, p.column}) != 0;
}

void Calculator::calculate() {
    settleLoads(true);
    if (m_dirty.empty())
        return;
    std::vector<CellAddress> dirty(m_dirty.begin(), m_dirty.end());
    // A fixed order, so that two catch-ups over one workbook agree.
    std::sort(dirty.begin(), dirty.end(), [](const CellAddress& a, const CellAddress& b) {
        return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
    });
    run(m_graph.recalculationAfter(dirty), true);
    m_dirty.clear();
}

void Calculator::cellsWritten(Worksheet& sheet, std::span<const CellPos> cells) {
    settleLoads(true);
    if (cells.empty())
        return;
    const bool hadFormulas = !m_formulas.empty();
    // The common case of a run over plain text: nothing to refresh or tell.
    if (!hadFormulas && std::none_of(cells.begin(), cells.end(),
                                     [&](const CellPos& p) { return isFormula(sheet.cellAt(p)); }))
        return;
    std::vector<CellAddress> changed;
    changed.reserve(cells.size());
    std::unordered_set<CellAddress, formula::CellAddressHash> written;
    for (const CellPos& p : cells) {
        if (refresh(sheet, p))
            written.insert(addressOf(sheet, p));
        changed.push_back(addressOf(sheet, p));
    }
    // Nothing can read a cell while no formula exists: the common case of a
    // run over plain text costs no graph walk at all.
    if (!hadFormulas && written.empty())
        return;
    const auto steps = m_graph.recalculationAfter(changed);
    if (automatic()) {
        run(steps, true);
        return;
    }
    // Manual: the formulas just written get their value, as a person typing
    // one expects; whatever reads a changed cell waits.
    std::vector<formula::DependencyGraph::Step> now;
    for (const auto& step : steps) {
        if (written.count(step.cell))
            now.push_back(step);
        else
            m_dirty.insert(step.cell);
    }
    run(now, true);
}

void Calculator::cellLoaded(Worksheet& sheet, CellPos p) {
    refresh(sheet, p);
    m_loaded.emplace_back(&sheet, p);
}

void Calculator::cellsLoaded(Worksheet& sheet) {
    m_loaded.reserve(m_loaded.size() + sheet.cells().size());
    for (const auto& [p, content] : sheet.cells())
        cellLoaded(sheet, p);
}

void Calculator::forgetSheet(const Worksheet& sheet) {
    std::erase_if(m_loaded, [&](const auto& loaded) { return loaded.first == &sheet; });
    const auto key = m_keys.find(&sheet);
    if (key == m_keys.end())
        return;
    const std::u16string& name = key->second;
    for (auto it = m_formulas.begin(); it != m_formulas.end();) {
        if (it->first.sheet == name) {
            m_graph.remove(it->first);
            it = m_formulas.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(m_dirty, [&](const CellAddress& a) { return a.sheet == name; });
    m_keys.erase(key);
}

void Calculator::sheetRemoved(Worksheet& sheet) {
    settleLoads(true);
    Workbook* book = sheet.book();
    forgetSheet(sheet);
    if (!book)
        return;
    // Whatever read the sheet now reads #REF!; the book's formulas are few
    // next to the cost of finding exactly those.
    std::vector<CellAddress> formulas;
    for (const auto& [address, cell] : m_formulas)
        if (cell.sheet->book() == book)
            formulas.push_back(address);
    std::sort(formulas.begin(), formulas.end(), [](const CellAddress& a, const CellAddress& b) {
        return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
    });
    run(m_graph.recalculationAfter(formulas), true);
}

void Calculator::workbookClosed(Workbook& book) {
    for (const auto& slot : book.sheets())
        if (slot.worksheet)
            forgetSheet(*slot.worksheet);
    m_bookIds.erase(&book);
}

} // namespace quillet::sheet
