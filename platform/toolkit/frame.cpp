/*
 * Draws a captioned, etched frame and a filled shape as Qt widgets and defines the controls that
 * own them. Each control's constructor creates its widget and passes it to attach. Setters store
 * the new value in the control and call refresh; paintEvent reads the values back through m_owner,
 * so the widgets hold no copy that could go stale.
 */
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/text.h"
#include "platform/toolkit/widgets.h"

namespace quillet::toolkit {

namespace detail {

FrameWidget::FrameWidget(Frame& owner, QWidget* parent) : QWidget(parent), m_owner(&owner) {
    setFocusPolicy(Qt::NoFocus);
}

void FrameWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QString caption = toQString(m_owner->caption());
    const QFontMetrics metrics(font());
    const int lineY = metrics.height() / 2;
    QPalette etch = palette();
    etch.setColor(QPalette::Light, Qt::white);
    etch.setColor(QPalette::Dark, QColor(128, 128, 128));
    // The top edge runs at half the caption's height, so the text straddles it: with a font height
    // of 16 the box begins at y = 8.
    qDrawShadeRect(&painter, QRect(0, lineY, width(), height() - lineY), etch, true, 1, 0, nullptr);
    if (caption.isEmpty())
        return;
    const int textWidth = metrics.horizontalAdvance(caption) + 4;
    const QRect textArea(6, 0, textWidth, metrics.height());
    // Blanks the part of the edge behind the caption; without this fill the etched line would run
    // through the letters.
    painter.fillRect(textArea, palette().color(QPalette::Window));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextShowMnemonic, caption);
}

void FrameWidget::mousePressEvent(QMouseEvent* event) {
    m_click.pressed(*event);
}

void FrameWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The order matters: released ends and forgets the press even when the pointer has left the
    // widget, and only then does clicks judge whether it counts.
    if (m_click.released(*event) && ClickTracker::clicks(*this, *event))
        m_owner->fire(m_owner->m_onClick);
}

ShapeWidget::ShapeWidget(Shape& owner, QWidget* parent) : QWidget(parent), m_owner(&owner) {
    // A shape has no events: clicks on it belong to its container.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Qt::BrushStyle style = Qt::NoBrush;
    switch (m_owner->fillStyle()) {
    case Shape::solidFill:
        style = Qt::SolidPattern;
        break;
    case Shape::horizontalLines:
        style = Qt::HorPattern;
        break;
    case Shape::verticalLines:
        style = Qt::VerPattern;
        break;
    case Shape::upwardDiagonal:
        style = Qt::BDiagPattern;
        break;
    case Shape::downwardDiagonal:
        style = Qt::FDiagPattern;
        break;
    case Shape::crossFill:
        style = Qt::CrossPattern;
        break;
    case Shape::diagonalCross:
        style = Qt::DiagCrossPattern;
        break;
    // A style value without a case keeps Qt::NoBrush, so just the border is drawn.
    default:
        break;
    }
    painter.setBrush(QBrush(toQColor(m_owner->fillColor()), style));
    painter.setPen(QPen(toQColor(m_owner->borderColor()), 0));
    // An outlined rectangle covers one pixel more than its width and height: a 100 by 40 widget
    // needs 99 by 39, or its right and bottom borders would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace detail

Frame::Frame(const ControlSite& site) : Control(site, systemButtonFace, systemButtonText) {
    attach(new detail::FrameWidget(*this, site.parentWidget()));
}

void Frame::setCaption(std::u16string caption) {
    Control::setCaption(std::move(caption));
    refresh();
}

Shape::Shape(const ControlSite& site) : Control(site, systemWindowBackground, systemWindowText) {
    attach(new detail::ShapeWidget(*this, site.parentWidget()));
}

void Shape::setFillColor(Colour colour) {
    m_fillColour = colour;
    refresh();
}

void Shape::setFillStyle(int style) {
    m_fillStyle = style;
    refresh();
}

void Shape::setBorderColor(Colour colour) {
    m_borderColour = colour;
    refresh();
}

} // namespace quillet::toolkit
