/*
 * Gives the dialog's clicks and focus changes their visible effect: new random colours, bold text
 * on the focused button, hidden Label2 blocks. Handlers look controls up by name through
 * loadedControl at each call, so no pointer outlives an unload.
 */
#include <stdexcept>
#include <string>

#include "dialog/form1.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

// With an index this finds one element of a control array; index 0 still counts as given.
toolkit::Control& Form1::loadedControl(std::u16string_view name, std::optional<int> index) const {
    toolkit::Control* found = index ? m_form.control(name, *index) : m_form.control(name);
    if (!found)
        throw std::logic_error("the dialog has no loaded control " +
                               std::string(name.begin(), name.end()));
    return *found;
}

void Form1::OKButton_GotFocus() {
    loadedControl(u"OKButton").setFontBold(true);
}

void Form1::OKButton_LostFocus() {
    loadedControl(u"OKButton").setFontBold(false);
}

void Form1::CancelButton_GotFocus() {
    loadedControl(u"CancelButton").setFontBold(true);
}

void Form1::CancelButton_LostFocus() {
    loadedControl(u"CancelButton").setFontBold(false);
}

void Form1::Command1_GotFocus() {
    loadedControl(u"Command1").setFontBold(true);
}

void Form1::Command1_LostFocus() {
    loadedControl(u"Command1").setFontBold(false);
}

// Command1_Click also calls this once its box closes, so the colours change then too.
void Form1::Form_Click() {
    m_form.setBackColor(toolkit::flooredRandomColour());
    // Read back rather than reuse the drawn colour: the others follow
    // whatever the dialog ended up with.
    const toolkit::Colour colour = m_form.backColor();
    for (std::u16string_view name : {u"Frame1", u"Label4", u"Label5", u"Label6"})
        loadedControl(name).setBackColor(colour);
}

void Form1::Frame1_Click() {
    // The reference cast throws std::bad_cast if Shape1 is not a Shape.
    dynamic_cast<toolkit::Shape&>(loadedControl(u"Shape1"))
        .setFillColor(toolkit::roundedRandomColour());
}

void Form1::Label2_Click(int Index) {
    // Any block hides them all, whichever was clicked.
    (void)Index;
    // Elements 0 to 10 must all be loaded: a missing one throws, leaving later ones unhidden.
    for (int k = 0; k <= 10; ++k)
        loadedControl(u"Label2", k).setVisible(false);
}

} // namespace quillet::dialog
