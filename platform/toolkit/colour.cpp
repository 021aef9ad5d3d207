#include "platform/toolkit/colour.h"

#include <QApplication>
#include <QPalette>

namespace quillet::toolkit {

namespace {

QPalette::ColorRole systemRole(std::uint32_t index, QPalette::ColorGroup& group) {
    group = QPalette::Active;
    switch (index) {
    case 0x00: // scroll bars
        return QPalette::Mid;
    case 0x01: // desktop
    case 0x0C: // application workspace
        return QPalette::Dark;
    case 0x02: // active title bar
    case 0x0D: // highlight
        return QPalette::Highlight;
    case 0x03: // inactive title bar
        group = QPalette::Inactive;
        return QPalette::Highlight;
    case 0x05: // window background
        return QPalette::Base;
    case 0x06: // window frame
    case 0x15: // 3-D dark shadow
        return QPalette::Shadow;
    case 0x07: // menu text
    case 0x08: // window text
        return QPalette::Text;
    case 0x09: // active title text
    case 0x0E: // highlight text
        return QPalette::HighlightedText;
    case 0x10: // button shadow
        return QPalette::Dark;
    case 0x11: // grey text
        group = QPalette::Disabled;
        return QPalette::Text;
    case 0x12: // button text
        return QPalette::ButtonText;
    case 0x13: // inactive title text
        group = QPalette::Inactive;
        return QPalette::HighlightedText;
    case 0x14: // 3-D highlight
        return QPalette::Light;
    case 0x16: // 3-D light
        return QPalette::Midlight;
    case 0x17: // tool tip text
        return QPalette::ToolTipText;
    case 0x18: // tool tip background
        return QPalette::ToolTipBase;
    default: // menu bar, borders, button face and anything unknown
        return QPalette::Button;
    }
}

} // namespace

QColor toQColor(Colour colour) {
    if (colour & systemColourFlag) {
        QPalette::ColorGroup group;
        const auto role = systemRole(colour & 0xFFu, group);
        return QApplication::palette().color(group, role);
    }
    return QColor(redOf(colour), greenOf(colour), blueOf(colour));
}

} // namespace quillet::toolkit
