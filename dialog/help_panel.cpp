/*
 * Turns Label3 into a ticker for five help texts. A click other than the right button replaces the
 * caption Help and starts Timer2; each tick then has labelscroll cut the front off the caption,
 * and later clicks jump to the next text. Both paths share helpindex, while the visible caption
 * itself holds the scroll position.
 */
#include <stdexcept>
#include <string>

#include "dialog/form1.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

// A step equal to the length gives an empty string; only a longer one throws. With 12 characters
// and a step of 5, keep is 7 and the copy starts at index 5.
std::u16string Form1::withoutFront(const std::u16string& text, int step) {
    const int keep = static_cast<int>(text.size()) - step;
    if (keep < 0)
        throw std::out_of_range("a scroll step longer than the text");
    return text.substr(text.size() - static_cast<std::size_t>(keep));
}

const std::u16string& Form1::helpText(int number) const {
    switch (number) {
    case 1:
        return help1;
    case 2:
        return help2;
    case 3:
        return help3;
    case 4:
        return help4;
    case 5:
        return help5;
    default:
        throw std::out_of_range("there are five help texts");
    }
}

void Form1::nextHelpIndex() {
    ++helpindex;
    // Wraps to 1, not 0, because helpText accepts 1 to 5.
    if (helpindex > 5)
        helpindex = 1;
}

void Form1::Label3_MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) {
    (void)Shift;
    (void)X;
    (void)Y;
    toolkit::Control& label3 = loadedControl(u"Label3");
    if (Button == toolkit::rightButton) {
        label3.setForeColor(toolkit::roundedRandomColour());
        label3.setFontBold(!label3.fontBold());
        return;
    }
    if (label3.caption() == u"Help") {
        // The panel starts; helpindex keeps whatever it had.
        label3.setCaption(help1);
        auto& timer2 = dynamic_cast<toolkit::Timer&>(loadedControl(u"Timer2"));
        timer2.setInterval(200);
        timer2.setEnabled(true);
        return;
    }
    nextHelpIndex();
    label3.setCaption(helpText(helpindex));
    label3.setForeColor(toolkit::roundedRandomColour());
}

void Form1::Timer2_Timer() {
    labelscroll();
}

void Form1::labelscroll() {
    toolkit::Control& label3 = loadedControl(u"Label3");
    // The caption as it is now: a click since the last tick may have put a
    // whole new text there.
    std::u16string current = label3.caption();
    // Another cut would leave nothing, so the next text takes over. It loses its own first
    // scrollstep characters below, and withoutFront throws if it is shorter than that.
    if (static_cast<int>(current.size()) <= scrollstep) {
        nextHelpIndex();
        label3.setForeColor(toolkit::roundedRandomColour());
        label3.setFontBold(!loadedControl(u"Label1").fontBold());
        current = helpText(helpindex);
    }
    label3.setCaption(withoutFront(current, scrollstep));
}

} // namespace quillet::dialog
