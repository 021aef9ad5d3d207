/*
 * Paints the toolkit's pictures in code instead of loading them: the gradient face for buttons and
 * the form's icon in two sizes.
 */
#include <cmath>

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "platform/toolkit/widgets.h"

namespace quillet::toolkit::detail {

namespace {

constexpr int faceWidth = 417;
constexpr int faceHeight = 57;

// Each channel moves by itself and is rounded to the nearest whole number: white to black at share
// 0.5 gives 255 - 127.5, rounded to 128. The share must stay within 0 to 1, or a channel can leave
// the range QColor accepts.
QColor blend(const QColor& from, const QColor& to, double share) {
    auto mix = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

QPixmap iconImage(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0.0, QColor(128, 0, 128));
    gradient.setColorAt(0.5, Qt::white);
    gradient.setColorAt(1.0, QColor(0, 128, 128));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(64, 0, 64), size >= 32 ? 2 : 1));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 6.0, size / 6.0);
    // A quill-like stroke: the letter case changer's mark.
    painter.setPen(QPen(QColor(0, 0, 128), size >= 32 ? 3 : 1.5));
    painter.drawLine(QPointF(size * 0.25, size * 0.8), QPointF(size * 0.75, size * 0.2));
    painter.drawLine(QPointF(size * 0.25, size * 0.8), QPointF(size * 0.45, size * 0.8));
    return pixmap;
}

} // namespace

QImage facePicture(const QColor& colour) {
    QImage image(faceWidth, faceHeight, QImage::Format_RGB32);
    // The odd width gives a true middle column: 416 / 2 = 208, so column 208 is pure white and
    // columns 0 and 416 get the full colour.
    const double middle = (faceWidth - 1) / 2.0;
    for (int x = 0; x < faceWidth; ++x) {
        const QColor column = blend(Qt::white, colour, std::abs(x - middle) / middle);
        const QRgb value = column.rgb();
        for (int y = 0; y < faceHeight; ++y)
            image.setPixel(x, y, value);
    }
    return image;
}

QIcon formIcon() {
    QIcon icon;
    icon.addPixmap(iconImage(16));
    icon.addPixmap(iconImage(32));
    return icon;
}

} // namespace quillet::toolkit::detail
