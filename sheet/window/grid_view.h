#pragma once

#include <QLineEdit>
#include <QPainter>
#include <QTableView>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "sheet/user_actions.h"
#include "sheet/window/grid_model.h"

namespace quillet::sheet {

class ShapeWidget;

// The line a person types a cell's content into; Enter and Tab (with or
// without Shift) confirm and move on, Escape gives up, and the host decides
// whether the text is acceptable. Opened by typing, the arrow keys confirm
// and move too; opened with F2, or once clicked into or switched with F2,
// they move the caret instead.
class CellEditor final : public QLineEdit {
public:
    explicit CellEditor(QWidget* parent);
    std::function<void(sheet::UserActions::Confirm)> onConfirm;
    std::function<void()> onCancel;
    void setArrowsConfirm(bool on) { m_arrowsConfirm = on; }
    bool arrowsConfirm() const { return m_arrowsConfirm; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool confirmWith(const QKeyEvent& event);
    bool m_arrowsConfirm = false;
};

// The grid of the active worksheet. What the person does with the mouse and
// the keyboard goes to the host through the same user actions the tests use,
// so the host raises its events as it would for a person; what the grid
// shows (selection, merged blocks, hidden rows, shapes) is read back from the
// host, never kept here.
class GridView final : public QTableView {
public:
    GridView(GridModel* model, sheet::UserActions& user, QWidget* parent = nullptr);

    // Receives the host's message when an action is refused.
    std::function<void(const QString&)> reportError;
    // Called before and after the view does something to the host: the
    // window clears an old message first, and shows the result after.
    std::function<void()> beforeAction;
    std::function<void()> afterAction;
    // End was pressed: the next arrow goes to the edge of the data.
    std::function<void(bool on)> endModeChanged;
    // Escape outside the editor.
    std::function<void()> onEscape;

    // The cells last copied or cut, framed while they are on that sheet.
    struct Marquee {
        com::ComPtr<sheet::Worksheet> sheet;
        sheet::Area area;
    };
    void setMarquee(std::optional<Marquee> marquee);
    const std::optional<Marquee>& marquee() const { return m_marquee; }

    // Reads selection, merged areas, hidden rows and shapes from the sheet.
    void showSheetState();
    // Shows another sheet (or none): the column widths and scroll position
    // of the one shown are kept for its next showing; a sheet shown for the
    // first time gets its columns fitted to their text and starts at A1.
    // The active cell is in view after.
    void switchSheet(com::ComPtr<sheet::Worksheet> sheet);
    // Widens the columns whose text would not fit, up to a limit; a column
    // whose width the file stored keeps that width.
    void fitColumnsToContent();
    // The row heights the file stored.
    void applyRowHeights();
    // A length in points as pixels of this screen.
    int pixelsOf(double points) const;
    // Scrolls the active cell into view (a selection made elsewhere: the
    // name box, an add-in).
    void revealActiveCell();

    bool editing() const { return m_editor != nullptr; }
    CellEditor* editor() const { return m_editor; }
    // Opens the editor on the active cell with this text; refused on a
    // protected sheet. `typed`: opened by typing its first character, so the
    // arrow keys confirm.
    void beginEdit(const QString& text, bool typed);
    // Types the editor's text into the active cell. False (the editor stays
    // open) when the host refuses it.
    bool commitEdit(sheet::UserActions::Confirm confirm = sheet::UserActions::kEnter);
    // The editor's text changed, or the editor opened or closed.
    std::function<void()> editChanged;
    void cancelEdit();

    // Where a cell is drawn, in viewport coordinates.
    QRect cellRect(sheet::CellPos cell) const;
    // Paint events the grid's viewport has received.
    int paintCount() const { return m_paints; }
    const std::vector<ShapeWidget*>& shapeWidgets() const { return m_shapeWidgets; }

    // Runs a user action, reporting a refusal instead of letting it escape.
    bool act(const std::function<void()>& action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    // Rows that changed repaint only where they are in view (a run writing
    // far below the view repaints nothing); the whole table as Qt does.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

public:
    // The corner button: the whole sheet.
    void selectAll() override;
    // A new sheet in the model: the view's hidden lines and spans start over.
    void reset() override;

private:
    sheet::Worksheet* worksheet() const { return m_model->sheet().get(); }
    std::optional<sheet::CellPos> cellAt(const QPoint& viewportPos) const;
    void selectCells(sheet::CellPos anchor, sheet::CellPos extent);
    void previewCells(sheet::CellPos anchor, sheet::CellPos extent);
    void addArea(sheet::CellPos cell);
    void selectLines(int section, Qt::Orientation orientation);
    void moveBy(int rows, int columns, bool extend);
    // The active cell to where `move` takes it, or (extend) the selection's
    // far corner, the anchor staying.
    using Move = sheet::CellPos (*)(const sheet::Worksheet&, sheet::CellPos, int, int);
    void moveWith(Move move, int rows, int columns, bool extend);
    void moveWithinSelection(int step);
    // To that cell, or (extend) from the anchor to it.
    void moveTo(sheet::CellPos cell, bool extend);
    void setEndMode(bool on);
    void followSelection();
    // Ctrl+arrow: to the edge of the block of data, as spreadsheets do.
    void jump(int rows, int columns, bool extend);
    void showCell(sheet::CellPos cell);
    void syncHiddenLines();
    void syncSpans();
    void syncShapes();
    void layoutShapes();
    void layoutEditor();
    void paintOverflow(QPainter& painter);
    // Where these rows (1-based, inclusive) are in the viewport, with the
    // merged blocks they touch; empty when none of it is in view.
    QRect rowsInView(int first, int last) const;
    QString activeFormula() const;

    GridModel* m_model;
    sheet::UserActions& m_user;
    sheet::CellPos m_anchor{1, 1};
    sheet::CellPos m_extent{1, 1};
    bool m_dragging = false;
    CellEditor* m_editor = nullptr;
    bool m_forwardingKey = false;
    bool m_endMode = false;
    std::optional<Marquee> m_marquee;
    int m_paints = 0;
    std::set<int> m_hiddenRows; // as applied to the view
    std::set<int> m_hiddenColumns;
    sheet::Areas m_spans;
    std::vector<ShapeWidget*> m_shapeWidgets;
    // How each sheet shown before was left: its column widths and where it
    // was scrolled to. The reference keeps the key from being reused by a
    // new sheet at the same address.
    struct SheetView {
        com::ComPtr<sheet::Worksheet> sheet;
        std::vector<int> widths;
        int horizontalScroll = 0;
        int verticalScroll = 0;
    };
    std::vector<SheetView> m_views;
};

// A shape drawn over the grid; a click selects it.
class ShapeWidget final : public QWidget {
public:
    ShapeWidget(com::ComPtr<sheet::Shape> shape, QWidget* parent);
    const com::ComPtr<sheet::Shape>& shape() const { return m_shape; }
    void setSelected(bool on);
    bool selected() const { return m_selected; }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    com::ComPtr<sheet::Shape> m_shape;
    bool m_selected = false;
};

} // namespace quillet::sheet
