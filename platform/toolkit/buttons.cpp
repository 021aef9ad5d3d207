#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/text.h"
#include "platform/toolkit/widgets.h"

namespace quillet::toolkit {

namespace detail {

FaceButton::FaceButton(FaceButtonControl& owner, QWidget* parent)
    : QPushButton(parent), m_owner(&owner) {
    setFocusPolicy(Qt::StrongFocus);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // Qt's arrow keys click the next option button before they move the
        // focus to it; however the button was chosen, its click handler
        // must find it the active control.
        if (isCheckable())
            m_owner->focusArrived();
        m_owner->fire(m_owner->m_onClick);
    });
}

void FaceButton::setFaceColour(const QColor& colour) {
    m_face = facePicture(colour);
    update();
}

void FaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, palette().color(QPalette::Button));
    // The picture is larger than the button; its middle shows, clipped.
    painter.drawImage(QPoint((width() - m_face.width()) / 2, (height() - m_face.height()) / 2),
                      m_face);
    const bool down = isDown() || isChecked();
    QPalette bevel = palette();
    bevel.setColor(QPalette::Light, Qt::white);
    bevel.setColor(QPalette::Midlight, QColor(223, 223, 223));
    bevel.setColor(QPalette::Dark, QColor(128, 128, 128));
    bevel.setColor(QPalette::Shadow, Qt::black);
    qDrawWinButton(&painter, area, bevel, down, nullptr);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    const QRect label = down ? area.translated(1, 1) : area;
    painter.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(3, 3, -4, -4));
    }
}

void FaceButton::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    m_owner->focusArrived();
}

void FaceButton::mousePressEvent(QMouseEvent* event) {
    // Qt has given the focus already (if the window is active); a click on an
    // inactive window still moves the form's focus before the click fires.
    if (event->button() == Qt::LeftButton && (focusPolicy() & Qt::ClickFocus))
        m_owner->focusArrived();
    QPushButton::mousePressEvent(event);
}

void FaceButton::keyPressEvent(QKeyEvent* event) {
    // Enter presses the command button that has the focus, as Space does; a
    // held key is one press, as it is for Space.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !isCheckable() && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace detail

FaceButtonControl::FaceButtonControl(const ControlSite& site, bool checkable)
    : Control(site, systemButtonFace, systemButtonText), m_faceColour(systemButtonFace) {
    auto* face = new detail::FaceButton(*this, site.parentWidget());
    face->setCheckable(checkable);
    face->setFaceColour(toQColor(m_faceColour));
    attach(face);
}

detail::FaceButton* FaceButtonControl::button() const {
    return static_cast<detail::FaceButton*>(rawWidget());
}

void FaceButtonControl::setCaption(std::u16string caption) {
    Control::setCaption(std::move(caption));
    defer(pendingCaption);
}

void FaceButtonControl::applyCaption() {
    if (auto* face = button())
        face->setText(toQString(Control::caption()));
}

void FaceButtonControl::setFacePictureColour(Colour colour) {
    m_faceColour = colour;
    if (auto* face = button())
        face->setFaceColour(toQColor(colour));
}

void FaceButtonControl::gotFocus() {
    fire(m_onGotFocus);
}
void FaceButtonControl::lostFocus() {
    fire(m_onLostFocus);
}

OptionButton::OptionButton(const ControlSite& site) : FaceButtonControl(site, true) {
    if (QButtonGroup* group = site.form().optionGroup())
        group->addButton(button());
    QObject::connect(button(), &QAbstractButton::toggled, button(),
                     [this](bool on) { m_value = on; });
}

void OptionButton::setValue(bool on) {
    auto* face = button();
    if (!face)
        return;
    QButtonGroup* group = face->group();
    // An exclusive group refuses to turn its only checked button off.
    const bool exclusive = group && group->exclusive();
    if (!on && exclusive)
        group->setExclusive(false);
    face->setChecked(on);
    if (!on && exclusive)
        group->setExclusive(true);
}

CommandButton::CommandButton(const ControlSite& site) : FaceButtonControl(site, false) {
}

} // namespace quillet::toolkit
