#pragma once

#include <QAbstractTableModel>

#include "sheet/model.h"

namespace quillet::sheet {

// The active worksheet as a table for the grid. It never holds anything per
// cell: every read goes to the worksheet, and the table is only as large as
// the used range plus a margin (at least kMinRows × kMinColumns), so a sheet
// of seventeen billion cells costs what its filled cells cost.
class GridModel final : public QAbstractTableModel {
public:
    static constexpr int kMinRows = 200;
    static constexpr int kMinColumns = 26;
    static constexpr int kRowMargin = 50;
    static constexpr int kColumnMargin = 10;

    explicit GridModel(QObject* parent = nullptr);

    // Empty for none (no workbook, a chart sheet): the table is then empty.
    void setSheet(com::ComPtr<sheet::Worksheet> sheet);
    const com::ComPtr<sheet::Worksheet>& sheet() const { return m_sheet; }

    // Re-reads the extent and tells the views that every shown cell may have
    // changed: one signal for the whole table, however many cells changed.
    void refresh();
    // Re-reads the extent and tells the views that only the cells of these
    // rows (1-based, inclusive) changed; an empty band (first > last) tells
    // them nothing.
    void refreshRows(int first, int last);
    // Grows the table so this cell is inside it (the person moved there).
    void reach(sheet::CellPos cell);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static sheet::CellPos cellOf(const QModelIndex& index) {
        return {index.row() + 1, index.column() + 1};
    }

private:
    void resize(int rows, int columns);
    std::pair<int, int> wantedExtent() const;

    com::ComPtr<sheet::Worksheet> m_sheet;
    int m_rows = 0;
    int m_columns = 0;
    sheet::CellPos m_reached{1, 1};
};

// "B3": a cell as a person types it.
QString cellName(sheet::CellPos cell);
// "B3" for one cell, "B3:D5" otherwise.
QString areaName(const sheet::Area& area);

} // namespace quillet::sheet
