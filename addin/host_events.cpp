#include <stdexcept>

#include "addin/base/error_styles.h"
#include "dialog/form1.h"
#include "host/error.h"
#include "platform/toolkit/toolkit.h"

namespace quillet::dialog {

void Form1::mirrorActiveCell() {
    if (!xlapp)
        host::objectNotSet();
    // Everything that can fail comes first: a failed read leaves the text
    // box and the kept selection as they were.
    const ComPtr<host::Range> cell = xlapp->ActiveCell();
    if (!cell)
        host::objectNotSet();
    std::u16string text = cell->Formula();
    MirrorSource source;
    source.sheet = cell->Worksheet();
    source.book = source.sheet->Parent();
    source.row = cell->Row();
    source.column = cell->Column();
    auto* text1 = m_form.find<toolkit::TextBox>(u"Text1");
    if (!text1)
        throw std::logic_error("the dialog's window is not loaded");
    text1->setText(std::move(text));
    mirrorsource = std::move(source);
    // A selection kept from the old text means nothing in the new one.
    keptselection.clear();
}

bool Form1::mirroredFrom(const ComPtr<host::Range>& cell) const {
    if (!cell || !mirrorsource.sheet)
        return false;
    const ComPtr<host::Worksheet> sheet = cell->Worksheet();
    return sheet == mirrorsource.sheet && sheet->Parent() == mirrorsource.book &&
           cell->Row() == mirrorsource.row && cell->Column() == mirrorsource.column;
}

void Form1::xlapp_SheetActivate(const ComPtr<host::Sheet>& Sh) {
    (void)Sh;
    addin::skippingFailure([this] { mirrorActiveCell(); });
}

void Form1::xlapp_SheetChange(const ComPtr<host::Sheet>& Sh, const ComPtr<host::Range>& Target) {
    (void)Sh;
    (void)Target;
    addin::skippingFailure([this] { mirrorActiveCell(); });
}

void Form1::xlapp_SheetSelectionChange(const ComPtr<host::Sheet>& Sh,
                                       const ComPtr<host::Range>& Target) {
    (void)Sh;
    (void)Target;
    // A failed mirror leaves the box untouched, bold state included, and
    // is nothing the host could act on.
    if (!addin::stoppingSilently([this] { mirrorActiveCell(); }))
        return;
    if (auto* text1 = m_form.find<toolkit::TextBox>(u"Text1"))
        text1->setFontBold(!text1->fontBold());
}

void Form1::xlapp_WindowActivate(const ComPtr<host::Workbook>& Wb, const ComPtr<host::Window>& Wn) {
    (void)Wb;
    (void)Wn;
    addin::skippingFailure([this] { mirrorActiveCell(); });
}

} // namespace quillet::dialog
