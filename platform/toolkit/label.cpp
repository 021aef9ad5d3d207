/*
 * Shows wrapped plain text and reports mouse releases on it. A new caption is stored at once but
 * reaches the widget later: setCaption and showText store it and call defer, and applyCaption
 * pushes whatever is stored by then, so texts overwritten in between are never laid out.
 */
#include <QMouseEvent>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/text.h"
#include "platform/toolkit/widgets.h"

namespace quillet::toolkit {

namespace detail {

LabelWidget::LabelWidget(Label& owner, QWidget* parent) : QLabel(parent), m_owner(&owner) {
    // A workbook named "<b>" is a name, not markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void LabelWidget::mousePressEvent(QMouseEvent* event) {
    m_click.pressed(*event);
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_click.released(*event))
        return;
    const QPointF at = event->position() * twipsPerPixel;
    // Decided before any handler runs. A handler may do anything, even remove this widget, so the
    // second fire relies on two locals, the click result and the owner, and not on the widget or
    // the event.
    const bool click = ClickTracker::clicks(*this, *event);
    Label& owner = *m_owner;
    owner.fire(owner.m_onMouseUp, vbButton(event->button()), vbShift(event->modifiers()),
               static_cast<float>(at.x()), static_cast<float>(at.y()));
    if (click)
        owner.fire(owner.m_onClick);
}

} // namespace detail

Label::Label(const ControlSite& site) : Control(site, systemButtonFace, systemButtonText) {
    attach(new detail::LabelWidget(*this, site.parentWidget()));
}

void Label::setCaption(std::u16string caption) {
    // Unchanged text leaves nothing for the next display flush to push.
    if (caption == storedCaption())
        return;
    Control::setCaption(std::move(caption));
    defer(pendingCaption);
}

void Label::showText(std::u16string_view text) {
    if (text == storedCaption())
        return;
    assignCaption(text);
    defer(pendingCaption);
}

void Label::applyCaption() {
    if (auto* label = qobject_cast<QLabel*>(rawWidget()))
        label->setText(toQString(Control::caption()));
}

} // namespace quillet::toolkit
