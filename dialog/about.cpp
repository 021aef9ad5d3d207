#include <optional>
#include <string>

#include "dialog/form1.h"
#include "platform/toolkit/toolkit.h"

// Who the About box names; a build can put its own values in.
#ifndef QUILLET_ABOUT_AUTHOR
#define QUILLET_ABOUT_AUTHOR "The Quillet developers"
#endif
#ifndef QUILLET_ABOUT_CONTACT
#define QUILLET_ABOUT_CONTACT "quillet@example.org"
#endif
#ifndef QUILLET_ABOUT_HOME_PAGE
#define QUILLET_ABOUT_HOME_PAGE "https://www.example.org/quillet/"
#endif

namespace quillet::dialog {

namespace {

// The controls the About box takes away while it is open, in this order.
constexpr std::u16string_view kInputControls[] = {
    u"Option1", u"Option2",  u"Option3",      u"Option4",  u"Text1",
    u"Frame1",  u"OKButton", u"CancelButton", u"Command1",
};

} // namespace

std::u16string Form1::aboutText() {
    return std::u16string(u"Quillet") + u" " + u"Ver. 1.08" + u"\r\n" + u"" QUILLET_ABOUT_AUTHOR +
           u"\r\n" + u"" QUILLET_ABOUT_CONTACT + u"\r\n" + u"" QUILLET_ABOUT_HOME_PAGE;
}

void Form1::Command1_Click() {
    // Hiding the controls takes the focus from About; it goes back there
    // once they are shown again, so Space and Tab act on About at once.
    std::u16string focusName;
    std::optional<int> focusIndex;
    if (const toolkit::Control* focused = m_form.activeControl()) {
        focusName = focused->name();
        focusIndex = focused->index();
    }

    aboutopen = true;
    m_form.holdFocus();
    for (std::u16string_view name : kInputControls)
        loadedControl(name).setVisible(false);
    // An idle help panel has nothing to show; a scrolling one stays.
    if (loadedControl(u"Label3").caption() == u"Help")
        loadedControl(u"Label3").setVisible(false);
    // Timer1 is enabled from the load on; an interval makes it tick.
    dynamic_cast<toolkit::Timer&>(loadedControl(u"Timer1")).setInterval(200);

    toolkit::msgBox(aboutText(), u"About Quillet", m_form.outerWindow());

    aboutopen = false;
    // The box's loop let the host run: the window may have gone (the add-in
    // disconnected) or been loaded afresh, so look everything up again.
    if (!m_form.loaded())
        return;
    for (std::u16string_view name : kInputControls)
        loadedControl(name).setVisible(true);
    loadedControl(u"Label3").setVisible(true);
    if (!focusName.empty())
        if (toolkit::Control* focused =
                focusIndex ? m_form.control(focusName, *focusIndex) : m_form.control(focusName))
            focused->setFocus();
    Form_Click();
}

void Form1::Timer1_Timer() {
    if (aboutopen) {
        const float x = static_cast<float>(m_form.clientWidth()) / 2;
        const float y = static_cast<float>(m_form.clientHeight()) / 2;
        const float r0 = x > y ? y : x;
        for (float r = r0; r >= 0; r -= 1)
            m_form.circle(x, y, r, toolkit::roundedRandomColour());
    }
    mescroll();
}

void Form1::mescroll() {
    std::u16string w = u"  " + savedcaption;
    if (static_cast<double>(w.size()) > m_form.clientWidth() / 1000)
        w = m_form.caption();
    if (static_cast<int>(w.size()) <= scrollstep)
        w = u" " + savedcaption;
    m_form.setCaption(withoutFront(w, scrollstep));
}

} // namespace quillet::dialog
