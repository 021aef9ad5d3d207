#include "sheet/window/chart_view.h"

#include <QPainter>

#include <iterator>

namespace quillet::sheet {

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChartView"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void ChartView::setName(const QString& name) {
    m_name = name;
    update();
}

void ChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(60, 60, -60, -60);
    p.setPen(Qt::black);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    p.setFont(f);
    p.drawText(QRect(0, 16, width(), 36), Qt::AlignCenter, m_name);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());
    const double values[] = {0.35, 0.6, 0.45, 0.8, 0.55};
    const int n = int(std::size(values));
    const int slot = area.width() / n;
    for (int i = 0; i < n; ++i) {
        const int h = int(values[i] * area.height());
        p.fillRect(QRect(area.left() + i * slot + slot / 4, area.bottom() - h, slot / 2, h),
                   QColor(0x44, 0x72, 0xc4));
    }
}

} // namespace quillet::sheet
