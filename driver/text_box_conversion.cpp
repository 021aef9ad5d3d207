// OK with a kept text-box selection: only that text is converted, and the
// text box's whole text goes to the active cell.

#include "driver/driver_support.h"
#include "host/range.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

void Form1::textBoxConversion(CaseMode mode) {
    const ComPtr<Form1> self(this);
    auto& text1 = driver::requireControl<toolkit::TextBox>(m_form, u"Text1");
    const int savedStart = text1.selStart();
    const int savedLength = text1.selLength();

    text1.setSelText(driver::convertText(*this, mode, keptselection, driver::SentenceInput::AsIs));
    const ComPtr<host::Application> app = driver::requireApplication(*this);
    const ComPtr<host::Range> cell = app->ActiveCell();
    if (!cell)
        driver::objectNotSet();
    cell->setFormula(text1.text());

    text1.setSelStart(savedStart);
    text1.setSelLength(savedLength);
    text1.setFocus();
    keptselection.clear();
    driver::putBackRunSettings(*app);
}

} // namespace quillet::dialog
