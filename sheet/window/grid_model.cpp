#include "sheet/window/grid_model.h"

#include <algorithm>

#include <QColor>

#include "cells/a1.h"
#include "platform/text/qstring.h"
#include "sheet/cell_text.h"

namespace quillet::sheet {

namespace {

// Qt's own fromUtf16 drops a leading U+FEFF: a cell's text must keep it.
using quillet::text::toQString;

} // namespace

QString cellName(sheet::CellPos cell) {
    return toQString(formula::formatCell({cell.row, cell.column, false, false}));
}

QString areaName(const sheet::Area& area) {
    if (area.top == area.bottom && area.left == area.right)
        return cellName(area.topLeft());
    return cellName(area.topLeft()) + u':' + cellName({area.bottom, area.right});
}

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {
}

void GridModel::setSheet(com::ComPtr<sheet::Worksheet> sheet) {
    beginResetModel();
    m_sheet = std::move(sheet);
    m_reached = {1, 1};
    const auto [rows, columns] = wantedExtent();
    m_rows = rows;
    m_columns = columns;
    endResetModel();
}

std::pair<int, int> GridModel::wantedExtent() const {
    if (!m_sheet)
        return {0, 0};
    const sheet::Area used = m_sheet->usedArea();
    const sheet::CellPos active = m_sheet->activeCell();
    const int rows = std::max(
        {kMinRows, used.bottom + kRowMargin, active.row + kRowMargin, m_reached.row + kRowMargin});
    const int columns = std::max({kMinColumns, used.right + kColumnMargin,
                                  active.column + kColumnMargin, m_reached.column + kColumnMargin});
    return {std::min(rows, sheet::kMaxRow), std::min(columns, sheet::kMaxColumn)};
}

void GridModel::resize(int rows, int columns) {
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (columns > m_columns) {
        beginInsertColumns({}, m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    } else if (columns < m_columns) {
        beginRemoveColumns({}, columns, m_columns - 1);
        m_columns = columns;
        endRemoveColumns();
    }
}

void GridModel::refresh() {
    const auto [rows, columns] = wantedExtent();
    resize(rows, columns);
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

void GridModel::refreshRows(int first, int last) {
    const auto [rows, columns] = wantedExtent();
    resize(rows, columns);
    first = std::max(first, 1);
    last = std::min(last, m_rows);
    if (first <= last && m_columns > 0)
        emit dataChanged(index(first - 1, 0), index(last - 1, m_columns - 1));
}

void GridModel::reach(sheet::CellPos cell) {
    m_reached = cell;
    const auto [rows, columns] = wantedExtent();
    if (rows > m_rows || columns > m_columns)
        resize(std::max(rows, m_rows), std::max(columns, m_columns));
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!m_sheet || !index.isValid())
        return {};
    const formula::CellContent* content = m_sheet->cellAt(cellOf(index));
    switch (role) {
    case Qt::DisplayRole: // a formula's value; the formula bar edits its text
        return content ? toQString(m_sheet->displayedText(cellOf(index))) : QString();
    case Qt::ForegroundRole: {
        if (!content)
            return {};
        const auto colour = m_sheet->displayedValue(cellOf(index)).colour;
        if (!colour)
            return {};
        return QColor(int(*colour & 0xff), int(*colour >> 8 & 0xff), int(*colour >> 16 & 0xff));
    }
    case Qt::EditRole:
        return content ? toQString(sheet::formulaText(*content)) : QString();
    case Qt::TextAlignmentRole: {
        const auto shown = content ? m_sheet->shownContent(cellOf(index)) : formula::CellContent();
        const bool right = shown.kind() == formula::CellContent::Kind::Number;
        const bool centre = shown.kind() == formula::CellContent::Kind::Boolean ||
                            shown.kind() == formula::CellContent::Kind::Error;
        const Qt::Alignment horizontal = right    ? Qt::AlignRight
                                         : centre ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    const auto letters = formula::columnLetters(section + 1);
    return letters ? toQString(*letters) : QString();
}

} // namespace quillet::sheet
