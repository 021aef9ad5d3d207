#include "cells/dependencies.h"

#include "cells/ascii.h"

#include <algorithm>
#include <unordered_set>

namespace quillet::formula {

namespace {

bool sameSheetName(const std::optional<std::u16string>& a, const std::optional<std::u16string>& b) {
    if (!a || !b)
        return !a && !b;
    return equalsIgnoringAsciiCase(*a, *b);
}

AreaRef box(const AreaRef& a, const AreaRef& b) {
    AreaRef out = a;
    out.first.row = std::min(a.first.row, b.first.row);
    out.first.column = std::min(a.first.column, b.first.column);
    out.last.row = std::max(a.last.row, b.last.row);
    out.last.column = std::max(a.last.column, b.last.column);
    return out;
}

bool contains(const AreaRef& area, int row, int column) {
    return row >= area.first.row && row <= area.last.row && column >= area.first.column &&
           column <= area.last.column;
}

void referencesUnder(const Formula& formula, int index, std::vector<Precedent>& out) {
    const Node& node = formula.node(index);
    if (node.kind == Node::Kind::Reference) {
        out.push_back({node.reference.sheet, node.reference.areas.front()});
        return;
    }
    for (int child : node.children)
        referencesUnder(formula, child, out);
}

void collect(const Formula& formula, int index, std::vector<Precedent>& out) {
    const Node& node = formula.node(index);
    if (node.kind == Node::Kind::Operation && node.op == Operator::Range) {
        // The range spans whatever its corners turn out to be: take the box
        // around every reference that could be one, one box per sheet.
        std::vector<Precedent> corners;
        referencesUnder(formula, index, corners);
        std::vector<Precedent> boxes;
        for (const auto& corner : corners) {
            auto same = std::find_if(boxes.begin(), boxes.end(), [&](const Precedent& p) {
                return sameSheetName(p.sheet, corner.sheet);
            });
            if (same == boxes.end())
                boxes.push_back(corner);
            else
                same->area = box(same->area, corner.area);
        }
        out.insert(out.end(), boxes.begin(), boxes.end());
        return;
    }
    if (node.kind == Node::Kind::Reference) {
        out.push_back({node.reference.sheet, node.reference.areas.front()});
        return;
    }
    for (int child : node.children)
        collect(formula, child, out);
}

} // namespace

std::vector<Precedent> precedents(const Formula& formula) {
    std::vector<Precedent> out;
    collect(formula, formula.root(), out);
    return out;
}

std::size_t CellAddressHash::operator()(const CellAddress& cell) const {
    std::size_t h = std::hash<std::u16string>()(cell.sheet);
    h ^= std::hash<long long>()((static_cast<long long>(cell.row) << 16) ^ cell.column) +
         0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::vector<AreaAddress>
keyedPrecedents(const Formula& formula, std::u16string_view ownSheet,
                const std::function<std::optional<std::u16string>(std::u16string_view)>& sheetKey) {
    std::vector<AreaAddress> out;
    for (const auto& precedent : precedents(formula)) {
        if (!precedent.sheet) {
            out.push_back({std::u16string(ownSheet), precedent.area});
        } else if (auto key = sheetKey(*precedent.sheet)) {
            out.push_back({std::move(*key), precedent.area});
        }
    }
    return out;
}

namespace {

// Areas wider than this are kept in one list per sheet rather than under
// each of their columns.
constexpr int kNarrowColumns = 64;

bool before(const CellAddress& a, const CellAddress& b) {
    if (a.sheet != b.sheet)
        return a.sheet < b.sheet;
    if (a.row != b.row)
        return a.row < b.row;
    return a.column < b.column;
}

} // namespace

void DependencyGraph::setPrecedents(const CellAddress& cell, std::vector<AreaAddress> precedents) {
    remove(cell);
    for (const auto& precedent : precedents) {
        const auto& area = precedent.area;
        if (area.isSingleCell()) {
            m_cellReaders[{precedent.sheet, area.first.row, area.first.column}].insert(cell);
            continue;
        }
        auto& sheet = m_areaReaders[precedent.sheet];
        if (area.columnCount() > kNarrowColumns) {
            sheet.wide[cell].push_back(area);
            continue;
        }
        for (int column = area.first.column; column <= area.last.column; ++column)
            sheet.byColumn[column][cell].push_back(area);
    }
    m_precedents[cell] = std::move(precedents);
}

void DependencyGraph::remove(const CellAddress& cell) {
    auto found = m_precedents.find(cell);
    if (found == m_precedents.end())
        return;
    for (const auto& precedent : found->second) {
        const auto& area = precedent.area;
        if (area.isSingleCell()) {
            auto readers = m_cellReaders.find({precedent.sheet, area.first.row, area.first.column});
            if (readers == m_cellReaders.end())
                continue;
            readers->second.erase(cell);
            if (readers->second.empty())
                m_cellReaders.erase(readers);
            continue;
        }
        auto sheet = m_areaReaders.find(precedent.sheet);
        if (sheet == m_areaReaders.end())
            continue;
        if (area.columnCount() > kNarrowColumns) {
            sheet->second.wide.erase(cell);
        } else {
            for (int column = area.first.column; column <= area.last.column; ++column) {
                auto readers = sheet->second.byColumn.find(column);
                if (readers == sheet->second.byColumn.end())
                    continue;
                readers->second.erase(cell);
                if (readers->second.empty())
                    sheet->second.byColumn.erase(readers);
            }
        }
        if (sheet->second.wide.empty() && sheet->second.byColumn.empty())
            m_areaReaders.erase(sheet);
    }
    m_precedents.erase(found);
}

bool DependencyGraph::isFormula(const CellAddress& cell) const {
    return m_precedents.count(cell) != 0;
}

std::vector<CellAddress> DependencyGraph::dependants(const CellAddress& cell) const {
    std::unordered_set<CellAddress, CellAddressHash> found;
    if (auto readers = m_cellReaders.find(cell); readers != m_cellReaders.end())
        found = readers->second;
    auto addReaders = [&](const AreaReaders& readers) {
        for (const auto& [reader, areas] : readers)
            for (const auto& area : areas)
                if (contains(area, cell.row, cell.column)) {
                    found.insert(reader);
                    break;
                }
    };
    if (auto sheet = m_areaReaders.find(cell.sheet); sheet != m_areaReaders.end()) {
        if (auto column = sheet->second.byColumn.find(cell.column);
            column != sheet->second.byColumn.end())
            addReaders(column->second);
        addReaders(sheet->second.wide);
    }
    // Sorted, so that every run recalculates in the same order.
    std::vector<CellAddress> out(found.begin(), found.end());
    std::sort(out.begin(), out.end(), before);
    return out;
}

// Tarjan's strongly connected components over "is read by" edges, without
// recursion (a chain of formulas can be as long as a column). Components
// complete readers first; reversed, every formula comes after what it reads.
std::vector<DependencyGraph::Step>
DependencyGraph::order(std::span<const CellAddress> starts) const {
    struct Vertex {
        CellAddress cell;
        std::vector<int> readers;
        int index = -1;
        int low = 0;
        bool onStack = false;
        bool readsItself = false;
    };
    std::vector<Vertex> vertices;
    std::unordered_map<CellAddress, int, CellAddressHash> ids;
    auto idOf = [&](const CellAddress& cell) {
        auto [it, added] = ids.try_emplace(cell, static_cast<int>(vertices.size()));
        if (added)
            vertices.push_back({cell, {}, -1, 0, false, false});
        return it->second;
    };

    std::vector<std::vector<int>> components;
    std::vector<int> stack;
    struct Frame {
        int vertex;
        std::size_t next;
    };
    std::vector<Frame> frames;
    int counter = 0;

    auto enter = [&](int v) {
        vertices[v].index = vertices[v].low = counter++;
        vertices[v].onStack = true;
        stack.push_back(v);
        std::vector<int> readers;
        // Visited last first, so that readers independent of each other
        // come out in address order.
        auto cells = dependants(vertices[v].cell);
        for (auto reader = cells.rbegin(); reader != cells.rend(); ++reader)
            readers.push_back(idOf(*reader));
        // idOf may have grown the vector: index afresh.
        vertices[v].readers = std::move(readers);
        vertices[v].readsItself = std::find(vertices[v].readers.begin(), vertices[v].readers.end(),
                                            v) != vertices[v].readers.end();
        frames.push_back({v, 0});
    };

    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        int s = idOf(*start);
        if (vertices[s].index >= 0)
            continue;
        enter(s);
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const int v = frame.vertex;
            if (frame.next < vertices[v].readers.size()) {
                const int w = vertices[v].readers[frame.next++];
                if (vertices[w].index < 0)
                    enter(w);
                else if (vertices[w].onStack)
                    vertices[v].low = std::min(vertices[v].low, vertices[w].index);
                continue;
            }
            if (vertices[v].low == vertices[v].index) {
                std::vector<int> component;
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    vertices[w].onStack = false;
                    component.push_back(w);
                } while (w != v);
                components.push_back(std::move(component));
            }
            frames.pop_back();
            if (!frames.empty()) {
                const int parent = frames.back().vertex;
                vertices[parent].low = std::min(vertices[parent].low, vertices[v].low);
            }
        }
    }

    std::vector<Step> steps;
    for (auto component = components.rbegin(); component != components.rend(); ++component) {
        const bool circular = component->size() > 1 || vertices[component->front()].readsItself;
        for (int v : *component)
            if (isFormula(vertices[v].cell))
                steps.push_back({vertices[v].cell, circular});
    }
    return steps;
}

std::vector<DependencyGraph::Step>
DependencyGraph::recalculationAfter(std::span<const CellAddress> changed) const {
    return order(changed);
}

std::vector<DependencyGraph::Step> DependencyGraph::fullRecalculation() const {
    std::vector<CellAddress> all;
    all.reserve(m_precedents.size());
    for (const auto& [cell, unused] : m_precedents)
        all.push_back(cell);
    // A fixed order, so that two runs over one workbook agree.
    std::sort(all.begin(), all.end(), before);
    return order(all);
}

} // namespace quillet::formula
