/*
 * Restyles the dialog when a case option is clicked and reports which one is chosen. The click
 * handlers share optbtnclick, which takes the form's active control as the clicked button;
 * caseMode reads the buttons' values instead, so a run does not depend on the highlighting.
 */
#include <array>
#include <string>

#include "dialog/form1.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

void Form1::Option1_Click() {
    optbtnclick();
}

void Form1::Option2_Click() {
    optbtnclick();
}

void Form1::Option3_Click() {
    optbtnclick();
}

void Form1::Option4_Click() {
    optbtnclick();
}

void Form1::optbtnclick() {
    // Looked up by a name built at run time, as the dialog's own code does;
    // the toolkit compares names without regard to case.
    for (int n = 1; n <= 4; ++n) {
        // The clicked button is among these four, so the reset has to come before the highlight
        // below. n = 3 builds option3.
        toolkit::Control* option = m_form.control(u"option" + std::u16string(1, u'0' + n));
        option->setFontBold(false);
        option->setFontSize(7);
    }
    toolkit::Control* active = m_form.activeControl();
    if (!active)
        throw std::logic_error("optbtnclick without an active control");
    active->setFontBold(true);
    active->setFontSize(11);
    toolkit::Control* text1 = m_form.control(u"Text1");
    text1->setBackColor(active->backColor());
    toolkit::Control* label5 = m_form.control(u"Label5");
    label5->setCaption(u"Change Case to " + active->caption());
    label5->setForeColor(active->backColor());
    text1->setFontBold(!text1->fontBold());
}

// The first button in table order that exists and is set wins. If none is, OKButton_Click treats
// the nullopt as a missing object.
std::optional<CaseMode> Form1::caseMode() const {
    static constexpr std::array<std::pair<std::u16string_view, CaseMode>, 4> buttons{{
        {u"Option1", CaseMode::Uppercase},
        {u"Option2", CaseMode::ProperCase},
        {u"Option3", CaseMode::Lowercase},
        {u"Option4", CaseMode::SentenceCase},
    }};
    for (const auto& [name, mode] : buttons)
        if (const auto* option = m_form.find<toolkit::OptionButton>(name);
            option && option->value())
            return mode;
    return std::nullopt;
}

} // namespace quillet::dialog
