#include "platform/toolkit/control.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPalette>

#include "platform/toolkit/form.h"
#include "platform/toolkit/text.h"

namespace quillet::toolkit {

int twipsToPixels(double twips) {
    return static_cast<int>(std::nearbyint(twips / twipsPerPixel));
}

Control::Control(const ControlSite& site, Colour backColor, Colour foreColor)
    : m_font(QApplication::font()), m_form(&site.form()), m_name(site.name()),
      m_index(site.index()), m_backColor(backColor), m_foreColor(foreColor) {
    m_font.setPointSizeF(8.0);
}

Control::~Control() = default;

std::u16string Control::objectName() const {
    if (!m_index)
        return m_name;
    const auto digits = std::to_string(*m_index);
    return m_name + u"_" + std::u16string(digits.begin(), digits.end());
}

void Control::attach(QWidget* widget) {
    m_widget = widget;
    widget->setObjectName(toQString(objectName()));
    applyLook();
    applyGeometry();
    widget->setVisible(m_visible);
}

void Control::applyLook() {
    if (!m_widget)
        return;
    QPalette palette = m_widget->palette();
    const QColor back = toQColor(m_backColor);
    const QColor fore = toQColor(m_foreColor);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, back);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, fore);
    m_widget->setPalette(palette);
    m_widget->setFont(m_font);
    m_widget->update();
}

void Control::refresh() {
    if (m_widget)
        m_widget->update();
}

void Control::applyGeometry() {
    if (!m_widget)
        return;
    // Edges are rounded, not sizes, so blocks laid side by side in twips stay
    // side by side in pixels.
    const int x0 = twipsToPixels(m_left);
    const int y0 = twipsToPixels(m_top);
    const int x1 = twipsToPixels(m_left + m_width);
    const int y1 = twipsToPixels(m_top + m_height);
    m_widget->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

void Control::setVisible(bool visible) {
    m_visible = visible;
    if (m_widget)
        m_widget->setVisible(visible);
}

void Control::setLeft(double twips) {
    move(twips, m_top, m_width, m_height);
}
void Control::setTop(double twips) {
    move(m_left, twips, m_width, m_height);
}
void Control::setWidth(double twips) {
    move(m_left, m_top, twips, m_height);
}
void Control::setHeight(double twips) {
    move(m_left, m_top, m_width, twips);
}

void Control::move(double left, double top, double width, double height) {
    m_left = left;
    m_top = top;
    m_width = std::max(0.0, width);
    m_height = std::max(0.0, height);
    applyGeometry();
}

void Control::setCaption(std::u16string caption) {
    m_caption = std::move(caption);
}

void Control::setBackColor(Colour colour) {
    m_backColor = colour;
    applyLook();
}

void Control::setForeColor(Colour colour) {
    m_foreColor = colour;
    applyLook();
}

void Control::setFontBold(bool bold) {
    m_font.setBold(bold);
    applyLook();
}

void Control::setFontSize(double points) {
    if (points > 0)
        m_font.setPointSizeF(points);
    applyLook();
}

std::u16string Control::fontName() const {
    return fromQString(m_font.family());
}

void Control::setFontName(const std::u16string& family) {
    m_font.setFamily(toQString(family));
    applyLook();
}

void Control::setTabIndex(int index) {
    m_tabIndex = index;
    if (m_form)
        m_form->reorderTabs();
}

void Control::setFocus() {
    if (!takesFocus() || !m_form)
        return;
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
    focusArrived();
}

void Control::focusArrived() {
    if (m_form)
        m_form->controlFocused(*this);
}

void Control::retire() noexcept {
    retiring();
    m_form = nullptr;
}

} // namespace quillet::toolkit
