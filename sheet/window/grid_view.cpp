#include "sheet/window/grid_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <map>

#include "host/error.h"
#include "sheet/cell_text.h"
#include "sheet/navigation.h"

#include "platform/text/qstring.h"

namespace quillet::sheet {

namespace {

// Qt's own fromUtf16 drops a leading U+FEFF: a cell's text must keep it.
using quillet::text::toQString;

sheet::Area areaBetween(sheet::CellPos a, sheet::CellPos b) {
    return {std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
            std::max(a.column, b.column)};
}

QString namesOf(const sheet::Areas& areas) {
    QStringList names;
    for (const sheet::Area& a : areas) {
        if (a.left == 1 && a.right == sheet::kMaxColumn)
            names << QStringLiteral("%1:%2").arg(a.top).arg(a.bottom);
        else if (a.top == 1 && a.bottom == sheet::kMaxRow)
            names << cellName({1, a.left}).chopped(1) + u':' + cellName({1, a.right}).chopped(1);
        else
            names << areaName(a);
    }
    return names.join(u',');
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R ||
           key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

// A cell shows its text on one line, its line breaks as spaces: the rows
// have one height, and a second line that does not fit would be cut away
// unseen (Qt marks it with an ellipsis).
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

class CellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = oneLine(option->text);
        // A number cut at its cell's edge would read as another number
        // ("1/2024 10:30 AM" of a date): one too wide shows #### instead.
        const bool number =
            index.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight;
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        const int room = option->rect.width() - 2 * margin;
        if (number && option->fontMetrics.horizontalAdvance(option->text) > room)
            option->text = QString(
                std::max(1, room / std::max(1, option->fontMetrics.horizontalAdvance(u'#'))), u'#');
    }
};

const QColor kGridLineColour(0xd4, 0xd4, 0xd4);
const QColor kSelectionColour(0xcf, 0xe3, 0xf7);

// Where each shape sits: the model keeps no geometry for shapes, so the grid
// gives the n-th shape of a sheet its own block of cells to the right of the
// usual data.
sheet::Area shapeAnchor(std::size_t n) {
    const int top = 2 + 6 * int(n);
    return {top, 6, top + 3, 7};
}

} // namespace

// ---- CellEditor -------------------------------------------------------------

CellEditor::CellEditor(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("CellEditor"));
}

bool CellEditor::event(QEvent* event) {
    // Tab would otherwise move the focus on before the editor sees it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

bool CellEditor::confirmWith(const QKeyEvent& event) {
    using Confirm = sheet::UserActions::Confirm;
    using sheet::UserActions;
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods == Qt::ShiftModifier;
    std::optional<Confirm> confirm;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!mods || shift)
            confirm = shift ? UserActions::kShiftEnter : UserActions::kEnter;
        break;
    case Qt::Key_Tab:
        if (!mods)
            confirm = UserActions::kTab;
        break;
    case Qt::Key_Backtab:
        if (!mods || shift)
            confirm = UserActions::kShiftTab;
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // With a modifier the arrow selects or moves within the text.
        if (m_arrowsConfirm && !mods)
            confirm = UserActions::arrow(event.key() == Qt::Key_Up     ? -1
                                         : event.key() == Qt::Key_Down ? 1
                                                                       : 0,
                                         event.key() == Qt::Key_Left    ? -1
                                         : event.key() == Qt::Key_Right ? 1
                                                                        : 0);
        break;
    default:
        break;
    }
    if (!confirm)
        return false;
    if (onConfirm)
        onConfirm(*confirm);
    return true;
}

void CellEditor::mousePressEvent(QMouseEvent* event) {
    // A click puts the caret somewhere to edit there: the arrows move it.
    m_arrowsConfirm = false;
    QLineEdit::mousePressEvent(event);
}

void CellEditor::keyPressEvent(QKeyEvent* event) {
    if (confirmWith(*event))
        return;
    switch (event->key()) {
    case Qt::Key_F2:
        m_arrowsConfirm = !m_arrowsConfirm;
        return;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        return;
    default:
        QLineEdit::keyPressEvent(event);
        // What the line has no use for (a lone Shift, an arrow) ends here:
        // passed on, it would reach the grid, which hands keys to the editor.
        event->accept();
    }
}

// ---- GridView ---------------------------------------------------------------

GridView::GridView(GridModel* model, sheet::UserActions& user, QWidget* parent)
    : QTableView(parent), m_model(model), m_user(user) {
    setObjectName(QStringLiteral("Grid"));
    setModel(model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(true);
    setFocusPolicy(Qt::StrongFocus);
    horizontalHeader()->setDefaultSectionSize(96);
    horizontalHeader()->setMinimumSectionSize(24);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(40);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; "
                                 "selection-background-color: %2; "
                                 "selection-color: black; }")
                      .arg(kGridLineColour.name(), kSelectionColour.name()));
    // A text too long for its cell is cut, or runs on over empty neighbours
    // (paintOverflow), never shortened with an ellipsis. Qt puts one after
    // the last line that fits, whatever the elide mode, once a text has more
    // lines than the row: a cell's text is one line here (CellDelegate).
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setItemDelegate(new CellDelegate(this));
    connect(horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int section) { selectLines(section, Qt::Horizontal); });
    connect(verticalHeader(), &QHeaderView::sectionPressed, this,
            [this](int section) { selectLines(section, Qt::Vertical); });
}

bool GridView::act(const std::function<void()>& action) {
    if (beforeAction)
        beforeAction();
    try {
        action();
    } catch (...) {
        if (reportError)
            reportError(toQString(host::describeException(std::current_exception())));
        return false;
    }
    if (afterAction)
        afterAction();
    return true;
}

std::optional<sheet::CellPos> GridView::cellAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid())
        return std::nullopt;
    return GridModel::cellOf(index);
}

QRect GridView::cellRect(sheet::CellPos cell) const {
    return visualRect(m_model->index(cell.row - 1, cell.column - 1));
}

void GridView::selectCells(sheet::CellPos anchor, sheet::CellPos extent) {
    m_anchor = anchor;
    m_extent = extent;
    act([&] {
        if (anchor == extent)
            m_user.select(cellName(anchor).toStdU16String());
        else
            m_user.select(areaName(areaBetween(anchor, extent)).toStdU16String(),
                          cellName(anchor).toStdU16String());
    });
    showCell(extent);
}

void GridView::previewCells(sheet::CellPos anchor, sheet::CellPos extent) {
    const sheet::Area a = areaBetween(anchor, extent);
    QItemSelection shown(m_model->index(a.top - 1, a.left - 1),
                         m_model->index(a.bottom - 1, a.right - 1));
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
}

void GridView::addArea(sheet::CellPos cell) {
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return;
    sheet::Areas areas = ws->selectedShape() ? sheet::Areas{} : ws->selection();
    areas.push_back(sheet::Area::cell(cell));
    m_anchor = m_extent = cell;
    act([&] { m_user.select(namesOf(areas).toStdU16String(), cellName(cell).toStdU16String()); });
}

void GridView::selectLines(int section, Qt::Orientation orientation) {
    if (editing() && !commitEdit())
        return;
    const int n = section + 1;
    const QString reference = orientation == Qt::Vertical ? QStringLiteral("%1:%1").arg(n)
                                                          : cellName({1, n}).chopped(1) + u':' +
                                                                cellName({1, n}).chopped(1);
    act([&] { m_user.select(reference.toStdU16String()); });
}

void GridView::selectAll() {
    if (editing() && !commitEdit())
        return;
    act([&] { m_user.selectAll(); });
}

void GridView::showCell(sheet::CellPos cell) {
    m_model->reach(cell);
    scrollTo(m_model->index(cell.row - 1, cell.column - 1));
}

void GridView::mousePressEvent(QMouseEvent* event) {
    // A text the host refused stays in the editor, and so does the focus.
    if (editing() && !commitEdit()) {
        m_editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    setEndMode(false);
    if (event->button() != Qt::LeftButton || !worksheet())
        return;
    const auto cell = cellAt(event->position().toPoint());
    if (!cell)
        return;
    if (event->modifiers() & Qt::ShiftModifier) {
        selectCells(m_anchor, *cell);
    } else if (event->modifiers() & Qt::ControlModifier) {
        addArea(*cell);
    } else {
        selectCells(*cell, *cell);
        m_dragging = true;
    }
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Past the edge of the view, the view follows the pointer a step at a
    // time and the cell at the edge is taken.
    QPoint pos = event->position().toPoint();
    const QRect view = viewport()->rect();
    if (pos.y() > view.bottom())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    else if (pos.y() < view.top())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    if (pos.x() > view.right())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 1);
    else if (pos.x() < view.left())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 1);
    pos.setX(std::clamp(pos.x(), view.left(), view.right()));
    pos.setY(std::clamp(pos.y(), view.top(), view.bottom()));
    // Past the last cell of the table, keep the last cell the pointer was over.
    const auto cell = cellAt(pos);
    if (cell && *cell != m_extent) {
        m_extent = *cell;
        previewCells(m_anchor, m_extent);
    }
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // A drag is one selection, as the person sees it: the host hears of it
    // once, when the button comes up.
    if (m_extent != m_anchor)
        selectCells(m_anchor, m_extent);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !worksheet())
        return;
    const auto cell = cellAt(event->position().toPoint());
    if (!cell || editing())
        return;
    beginEdit(activeFormula(), false);
}

void GridView::moveBy(int rows, int columns, bool extend) {
    moveWith(sheet::stepFrom, rows, columns, extend);
}

void GridView::moveWith(Move move, int rows, int columns, bool extend) {
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return;
    if (extend) {
        selectCells(m_anchor, move(*ws, m_extent, rows, columns));
    } else {
        const sheet::CellPos to = move(*ws, ws->activeCell(), rows, columns);
        selectCells(to, to);
    }
}

void GridView::setMarquee(std::optional<Marquee> marquee) {
    m_marquee = std::move(marquee);
    viewport()->update();
}

void GridView::moveTo(sheet::CellPos cell, bool extend) {
    selectCells(extend ? m_anchor : cell, cell);
}

void GridView::setEndMode(bool on) {
    if (on == m_endMode)
        return;
    m_endMode = on;
    if (endModeChanged)
        endModeChanged(on);
}

void GridView::jump(int rows, int columns, bool extend) {
    moveWith(sheet::edgeOfData, rows, columns, extend);
}

void GridView::moveWithinSelection(int step) {
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return;
    const sheet::Areas& sel = ws->selection();
    if (ws->selectedShape() || sheet::countCells(sel) <= 1) {
        moveBy(step, 0, false);
        return;
    }
    // Enter walks the selection column by column and wraps, so typing fills
    // a selected block in order; the selection itself stays.
    const sheet::CellPos active = ws->activeCell();
    auto it = std::find_if(sel.begin(), sel.end(),
                           [&](const sheet::Area& a) { return a.contains(active); });
    const sheet::Area area = it == sel.end() ? sel.front() : *it;
    sheet::CellPos next = active;
    next.row += step;
    if (next.row > area.bottom) {
        next.row = area.top;
        next.column = next.column < area.right ? next.column + 1 : area.left;
    } else if (next.row < area.top) {
        next.row = area.bottom;
        next.column = next.column > area.left ? next.column - 1 : area.right;
    }
    act([&] { m_user.select(namesOf(sel).toStdU16String(), cellName(next).toStdU16String()); });
    showCell(next);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    if (!worksheet()) {
        event->ignore();
        return;
    }
    if (editing()) {
        // The editor is open but lost the focus: what is typed belongs in it.
        // Should a key come back from it, it ends here rather than go round.
        if (m_forwardingKey)
            return;
        m_editor->setFocus(Qt::OtherFocusReason);
        m_forwardingKey = true;
        QApplication::sendEvent(m_editor, event);
        m_forwardingKey = false;
        return;
    }
    followSelection();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0)) - 1);
    if (isModifierKey(event->key()))
        return; // pressed on its way to another key; End mode waits for that one
    // End, then an arrow, goes as far as Ctrl and that arrow would; any other
    // key leaves End mode.
    const bool endMode = m_endMode;
    setEndMode(event->key() == Qt::Key_End && !ctrl && !endMode);
    const bool jumps = ctrl || endMode;
    switch (event->key()) {
    case Qt::Key_Up:
        return jumps ? jump(-1, 0, shift) : moveBy(-1, 0, shift);
    case Qt::Key_Down:
        return jumps ? jump(1, 0, shift) : moveBy(1, 0, shift);
    case Qt::Key_Left:
        return jumps ? jump(0, -1, shift) : moveBy(0, -1, shift);
    case Qt::Key_Right:
        return jumps ? jump(0, 1, shift) : moveBy(0, 1, shift);
    case Qt::Key_PageUp:
        return moveBy(-page, 0, shift);
    case Qt::Key_PageDown:
        return moveBy(page, 0, shift);
    case Qt::Key_Home:
        if (ctrl)
            return moveTo({1, 1}, shift);
        return moveBy(0, 1 - worksheet()->activeCell().column, shift);
    case Qt::Key_End:
        if (ctrl) {
            // The last row and the last column that hold anything.
            const sheet::Area used = worksheet()->usedArea();
            return moveTo({used.bottom, used.right}, shift);
        }
        return;
    case Qt::Key_Tab:
        return moveBy(0, 1, false);
    case Qt::Key_Backtab:
        return moveBy(0, -1, false);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return moveWithinSelection(shift ? -1 : 1);
    case Qt::Key_F2:
        beginEdit(activeFormula(), false);
        return;
    case Qt::Key_Delete:
        act([&] { m_user.clearSelection(); });
        return;
    case Qt::Key_Escape:
        if (onEscape)
            onEscape();
        return;
    case Qt::Key_A:
        if (ctrl)
            return selectAll();
        break;
    default:
        break;
    }
    const QString text = event->text();
    if (!ctrl && !(event->modifiers() & Qt::AltModifier) && !text.isEmpty() &&
        text.front().isPrint()) {
        beginEdit(text, true);
        return;
    }
    // Not the view's own key handling: it would move its own current cell
    // behind the host's back.
    event->ignore();
}

void GridView::paintOverflow(QPainter& p) {
    sheet::Worksheet* ws = worksheet();
    const QRect view = viewport()->rect();
    const int firstRow = std::max(0, rowAt(view.top()));
    const int lastRow = rowAt(view.bottom()) < 0 ? m_model->rowCount() - 1 : rowAt(view.bottom());
    const int lastColumn =
        columnAt(view.right()) < 0 ? m_model->columnCount() - 1 : columnAt(view.right());
    auto merged = [&](sheet::CellPos pos) {
        return std::any_of(ws->mergedAreas().begin(), ws->mergedAreas().end(),
                           [&](const sheet::Area& m) { return m.contains(pos); });
    };
    const QFontMetrics metrics(font());
    const auto& cells = ws->cells();
    for (int r = firstRow + 1; r <= lastRow + 1; ++r) {
        if (isRowHidden(r - 1))
            continue;
        // A text that starts left of the view may run into it.
        auto it = cells.lower_bound({r, 1});
        for (; it != cells.end() && it->first.row == r && it->first.column <= lastColumn + 1;
             ++it) {
            // A cell in a hidden column shows nothing, so nothing runs on from it.
            if (isColumnHidden(it->first.column - 1) || merged(it->first) ||
                ws->shownContent(it->first).kind() != formula::CellContent::Kind::Text)
                continue;
            const QString text = oneLine(toQString(ws->displayedText(it->first)));
            const QRect own = cellRect(it->first);
            const int needed = metrics.horizontalAdvance(text) + 8;
            if (needed <= own.width())
                continue;
            QRect area = own;
            std::vector<sheet::CellPos> covered{it->first};
            for (int c = it->first.column + 1; area.width() < needed && c <= m_model->columnCount();
                 ++c) {
                const sheet::CellPos next{r, c};
                if (ws->cellAt(next) || merged(next))
                    break;
                area = area.united(cellRect(next));
                covered.push_back(next);
            }
            if (covered.size() == 1 || area.right() < view.left())
                continue;
            // Over the grid lines between the cells, as one run of text; each
            // cell keeps its own background (selected or not).
            for (const sheet::CellPos& c : covered) {
                const QRect cell = cellRect(c).adjusted(0, 0, -1, -1);
                const bool selected =
                    selectionModel()->isSelected(m_model->index(c.row - 1, c.column - 1));
                p.fillRect(c == covered.back() ? cell : cell.adjusted(0, 0, 1, 0),
                           selected ? kSelectionColour : palette().color(QPalette::Base));
            }
            p.setPen(palette().color(QPalette::Text));
            p.drawText(area.adjusted(4, 0, -2, -1), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
}

QRect GridView::rowsInView(int first, int last) const {
    for (const sheet::Area& m : m_spans)
        if (m.top <= last && m.bottom >= first) {
            first = std::min(first, m.top);
            last = std::max(last, m.bottom);
        }
    const QRect view = viewport()->rect();
    const int firstShown = rowAt(view.top());
    if (firstShown < 0)
        return {};
    const int lastShown = rowAt(view.bottom()) < 0 ? m_model->rowCount() - 1 : rowAt(view.bottom());
    const int top = std::max(first - 1, firstShown);
    const int bottom = std::min(last - 1, lastShown);
    if (top > bottom)
        return {};
    // Whole rows: a text runs on over its empty neighbours in the same row.
    const int y = rowViewportPosition(top);
    return QRect(view.left(), y, view.width(), rowViewportPosition(bottom) + rowHeight(bottom) - y)
        .intersected(view);
}

void GridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
    const bool wholeRows =
        topLeft.column() == 0 && bottomRight.column() == m_model->columnCount() - 1;
    const bool wholeTable =
        wholeRows && topLeft.row() == 0 && bottomRight.row() == m_model->rowCount() - 1;
    if (!wholeRows || wholeTable) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QRect band = rowsInView(topLeft.row() + 1, bottomRight.row() + 1);
    if (!band.isEmpty())
        viewport()->update(band);
}

void GridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return;
    {
        QPainter p(viewport());
        paintOverflow(p);
    }
    if (m_marquee && m_marquee->sheet == m_model->sheet()) {
        // The copied cells, with a dashed frame until they are pasted
        // (a cut) or the person presses Escape.
        const QRect r = cellRect(m_marquee->area.topLeft())
                            .united(cellRect({m_marquee->area.bottom, m_marquee->area.right}));
        if (!r.isEmpty()) {
            QPainter p(viewport());
            p.setPen(QPen(QColor(0x21, 0x73, 0x46), 2, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
    }
    if (ws->selectedShape() || editing())
        return;
    // The active cell's frame, so the person sees where typing goes even
    // inside a larger selection.
    const sheet::CellPos active = ws->activeCell();
    QRect r = cellRect(active);
    for (const sheet::Area& m : ws->mergedAreas())
        if (m.contains(active))
            r = r.united(cellRect({m.bottom, m.right}));
    if (r.isEmpty())
        return;
    QPainter p(viewport());
    p.setPen(QPen(QColor(0x21, 0x73, 0x46), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void GridView::switchSheet(com::ComPtr<sheet::Worksheet> sheet) {
    cancelEdit();
    // Sheets of closed workbooks will not be shown again.
    std::erase_if(m_views, [](const SheetView& v) { return v.sheet->book() == nullptr; });
    auto viewOf = [this](const com::ComPtr<sheet::Worksheet>& ws) {
        return std::find_if(m_views.begin(), m_views.end(),
                            [&](const SheetView& v) { return v.sheet == ws; });
    };
    if (const auto& shown = m_model->sheet(); shown && shown->book()) {
        SheetView view{shown, {}, horizontalScrollBar()->value(), verticalScrollBar()->value()};
        for (int c = 0; c < m_model->columnCount(); ++c)
            view.widths.push_back(columnWidth(c));
        if (auto it = viewOf(shown); it == m_views.end())
            m_views.push_back(std::move(view));
        else
            *it = std::move(view);
    }
    m_model->setSheet(std::move(sheet));
    const auto it = viewOf(m_model->sheet());
    if (it == m_views.end()) {
        fitColumnsToContent();
    } else {
        const int standard = horizontalHeader()->defaultSectionSize();
        for (int c = 0; c < m_model->columnCount(); ++c)
            setColumnWidth(c, c < int(it->widths.size()) ? it->widths[std::size_t(c)] : standard);
    }
    applyRowHeights();
    // Each sheet where the person left it, a new one from its top left
    // corner; the active cell in view either way.
    updateGeometries();
    horizontalScrollBar()->setValue(it == m_views.end() ? 0 : it->horizontalScroll);
    verticalScrollBar()->setValue(it == m_views.end() ? 0 : it->verticalScroll);
    if (const auto& ws = m_model->sheet()) {
        const sheet::CellPos active = ws->activeCell();
        scrollTo(m_model->index(active.row - 1, active.column - 1));
    }
}

void GridView::fitColumnsToContent() {
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return;
    constexpr int kLimit = 360;
    // Enough cells to judge by; a huge sheet is not measured cell by cell.
    constexpr int kMeasured = 5000;
    const QFontMetrics metrics(font());
    std::map<int, int> widths;
    int n = 0;
    for (const auto& [pos, content] : ws->cells()) {
        if (++n > kMeasured)
            break;
        if (pos.column > m_model->columnCount())
            continue;
        const bool merged =
            std::any_of(ws->mergedAreas().begin(), ws->mergedAreas().end(),
                        [&pos = pos](const sheet::Area& m) { return m.contains(pos); });
        if (merged)
            continue;
        const int w = metrics.horizontalAdvance(oneLine(toQString(ws->displayedText(pos)))) + 14;
        int& widest = widths[pos.column];
        widest = std::max(widest, std::min(w, kLimit));
    }
    const int standard = horizontalHeader()->defaultSectionSize();
    const auto& stored = ws->columnWidths();
    // A character is the widest digit of the font the grid shows cells in.
    double digitWidth = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        digitWidth = std::max(digitWidth, QFontMetricsF(font()).horizontalAdvance(QChar(d)));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // A width the file stored is the author's choice, kept as it is.
        if (const auto s = stored.find(c + 1); s != stored.end()) {
            setColumnWidth(c, s->second.characters
                                  ? std::max(1, int(std::lround(s->second.value * digitWidth)))
                                  : pixelsOf(s->second.value));
            continue;
        }
        const auto it = widths.find(c + 1);
        setColumnWidth(c, it == widths.end() ? standard : std::max(standard, it->second));
    }
}

void GridView::applyRowHeights() {
    // A new sheet starts with every row of the standard height: only the
    // stored ones differ.
    if (sheet::Worksheet* ws = worksheet())
        for (const auto& [row, points] : ws->rowHeights())
            if (row <= m_model->rowCount())
                setRowHeight(row - 1, pixelsOf(points));
}

int GridView::pixelsOf(double points) const {
    return std::max(1, int(std::lround(points * logicalDpiX() / 72.0)));
}

bool GridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Paint)
        ++m_paints;
    return QTableView::viewportEvent(event);
}

void GridView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    layoutShapes();
    layoutEditor();
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    layoutShapes();
    layoutEditor();
}

// ---- editing ----------------------------------------------------------------

QString GridView::activeFormula() const {
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return {};
    const formula::CellContent* content = ws->cellAt(ws->activeCell());
    return content ? toQString(sheet::formulaText(*content)) : QString();
}

void GridView::beginEdit(const QString& text, bool typed) {
    sheet::Worksheet* ws = worksheet();
    if (!ws || ws->selectedShape())
        return;
    if (ws->isProtected()) {
        if (reportError)
            reportError(toQString(host::text::kProtected));
        return;
    }
    if (!m_editor) {
        m_editor = new CellEditor(viewport());
        m_editor->onConfirm = [this](sheet::UserActions::Confirm confirm) {
            commitEdit(confirm);
        };
        m_editor->onCancel = [this] {
            cancelEdit();
        };
        connect(m_editor, &QLineEdit::textChanged, this, [this] {
            if (editChanged)
                editChanged();
        });
    }
    m_editor->setArrowsConfirm(typed);
    m_editor->setText(text);
    layoutEditor();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    if (editChanged)
        editChanged();
}

bool GridView::commitEdit(sheet::UserActions::Confirm confirm) {
    if (!m_editor)
        return true;
    const std::u16string text = m_editor->text().toStdU16String();
    const bool ok = act([&] { m_user.typeIntoActiveCell(text, confirm); });
    if (!ok)
        return false;
    cancelEdit();
    if (sheet::Worksheet* ws = worksheet())
        showCell(ws->activeCell());
    return true;
}

void GridView::cancelEdit() {
    if (!m_editor)
        return;
    CellEditor* editor = m_editor;
    m_editor = nullptr;
    // Focus first: hiding the focused editor would pass the focus on as a
    // Tab press would, and the grid would take that as a move to the right.
    if (editor->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor->hide();
    editor->deleteLater();
    if (editChanged)
        editChanged();
}

void GridView::layoutEditor() {
    sheet::Worksheet* ws = worksheet();
    if (!m_editor || !ws)
        return;
    QRect r = cellRect(ws->activeCell());
    r.setWidth(std::max(r.width(), 160));
    m_editor->setGeometry(r);
}

// ---- what the sheet says ----------------------------------------------------

void GridView::showSheetState() {
    sheet::Worksheet* ws = worksheet();
    if (!ws)
        return;
    syncHiddenLines();
    syncSpans();
    syncShapes();

    followSelection();
    const sheet::Areas& sel = ws->selection();
    QItemSelection shown;
    if (!ws->selectedShape()) {
        const int rows = m_model->rowCount();
        const int columns = m_model->columnCount();
        for (const sheet::Area& a : sel) {
            if (a.top > rows || a.left > columns)
                continue;
            shown.select(
                m_model->index(a.top - 1, a.left - 1),
                m_model->index(std::min(a.bottom, rows) - 1, std::min(a.right, columns) - 1));
        }
    }
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    const sheet::CellPos active = ws->activeCell();
    selectionModel()->setCurrentIndex(m_model->index(active.row - 1, active.column - 1),
                                      QItemSelectionModel::NoUpdate);
    layoutEditor();
}

void GridView::followSelection() {
    // A selection made elsewhere (the name box, an add-in) starts afresh
    // from its active cell.
    sheet::Worksheet* ws = worksheet();
    if (ws && !m_dragging && ws->selection() != sheet::Areas{areaBetween(m_anchor, m_extent)})
        m_anchor = m_extent = ws->activeCell();
}

void GridView::revealActiveCell() {
    sheet::Worksheet* ws = worksheet();
    if (!ws || m_dragging || ws->selectedShape())
        return;
    // A whole row or column keeps the view where it is, as a header click should.
    for (const sheet::Area& a : ws->selection())
        if ((a.top == 1 && a.bottom == sheet::kMaxRow) ||
            (a.left == 1 && a.right == sheet::kMaxColumn))
            return;
    // The table already reaches the active cell; only the view moves.
    const sheet::CellPos active = ws->activeCell();
    scrollTo(m_model->index(active.row - 1, active.column - 1));
}

void GridView::reset() {
    QTableView::reset();
    // Whatever the header kept of the last sheet goes, so the next sheet's
    // lines are applied from nothing.
    for (int row : m_hiddenRows)
        if (row <= m_model->rowCount())
            setRowHidden(row - 1, false);
    for (int column : m_hiddenColumns)
        if (column <= m_model->columnCount())
            setColumnHidden(column - 1, false);
    m_hiddenRows.clear();
    m_hiddenColumns.clear();
    m_spans.clear();
    clearSpans();
}

void GridView::syncHiddenLines() {
    sheet::Worksheet* ws = worksheet();
    // Only the lines whose state differs are touched, so a long list of
    // hidden rows costs nothing on the next look.
    auto apply = [](const std::set<int>& wanted, std::set<int>& applied, int limit,
                    const std::function<void(int, bool)>& setHidden) {
        // Lines the table no longer has lost their state with them.
        applied.erase(applied.upper_bound(limit), applied.end());
        for (auto it = applied.begin(); it != applied.end();) {
            if (!wanted.count(*it)) {
                if (*it <= limit)
                    setHidden(*it - 1, false);
                it = applied.erase(it);
            } else {
                ++it;
            }
        }
        for (int line : wanted) {
            if (line > limit)
                break;
            if (applied.insert(line).second)
                setHidden(line - 1, true);
        }
    };
    apply(ws->hiddenRows(), m_hiddenRows, m_model->rowCount(),
          [this](int row, bool hide) { setRowHidden(row, hide); });
    apply(ws->hiddenColumns(), m_hiddenColumns, m_model->columnCount(),
          [this](int column, bool hide) { setColumnHidden(column, hide); });
}

void GridView::syncSpans() {
    sheet::Worksheet* ws = worksheet();
    if (ws->mergedAreas() == m_spans)
        return;
    clearSpans();
    m_spans = ws->mergedAreas();
    for (const sheet::Area& a : m_spans)
        if (a.bottom <= m_model->rowCount() && a.right <= m_model->columnCount())
            setSpan(a.top - 1, a.left - 1, a.bottom - a.top + 1, a.right - a.left + 1);
}

void GridView::syncShapes() {
    sheet::Worksheet* ws = worksheet();
    const auto& shapes = ws->shapes();
    bool same = shapes.size() == m_shapeWidgets.size();
    for (std::size_t i = 0; same && i < shapes.size(); ++i)
        same = m_shapeWidgets[i]->shape() == shapes[i];
    if (!same) {
        for (ShapeWidget* w : m_shapeWidgets) {
            w->hide();
            w->deleteLater();
        }
        m_shapeWidgets.clear();
        for (const auto& shape : shapes) {
            auto* w = new ShapeWidget(shape, viewport());
            w->onClick = [this, shape] {
                if (editing() && !commitEdit())
                    return;
                act([&] { m_user.selectShape(shape); });
            };
            m_shapeWidgets.push_back(w);
            w->show();
        }
        layoutShapes();
    }
    for (ShapeWidget* w : m_shapeWidgets)
        w->setSelected(ws->selectedShape() == w->shape());
}

void GridView::layoutShapes() {
    for (std::size_t i = 0; i < m_shapeWidgets.size(); ++i) {
        const sheet::Area a = shapeAnchor(i);
        const QRect first = cellRect(a.topLeft());
        const QRect last = cellRect({a.bottom, a.right});
        if (first.isEmpty() || last.isEmpty()) {
            m_shapeWidgets[i]->hide();
            continue;
        }
        m_shapeWidgets[i]->setGeometry(first.united(last).adjusted(8, 4, -8, -4));
        m_shapeWidgets[i]->show();
    }
}

// ---- ShapeWidget ------------------------------------------------------------

ShapeWidget::ShapeWidget(com::ComPtr<sheet::Shape> shape, QWidget* parent)
    : QWidget(parent), m_shape(std::move(shape)) {
    setObjectName(toQString(m_shape->Name()));
    setCursor(Qt::PointingHandCursor);
    setToolTip(objectName());
}

void ShapeWidget::setSelected(bool on) {
    if (on == m_selected)
        return;
    m_selected = on;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(3, 3, -4, -4);
    p.setPen(QPen(QColor(0x2f, 0x52, 0x8f), 1.5));
    p.setBrush(QColor(0x44, 0x72, 0xc4));
    if (m_shape->typeName() == u"Oval")
        p.drawEllipse(r);
    else
        p.drawRect(r);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, objectName());
    if (m_selected) {
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-2, -2, 2, 2));
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        for (const QPoint& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            p.drawRect(QRect(c - QPoint(3, 3), QSize(6, 6)));
    }
}

void ShapeWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick)
        onClick();
}

} // namespace quillet::sheet
