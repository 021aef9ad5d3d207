#pragma once

// What the conversion members share: the run host settings, the per-mode
// text conversion and the lookups that fail the way a missing object does.

#include <string>
#include <string_view>

#include "dialog/form1.h"
#include "host/application.h"
#include "host/error.h"
#include "platform/com/com_ptr.h"
#include "platform/toolkit/form.h"

namespace quillet::driver {

using com::ComPtr;
using dialog::CaseMode;
using dialog::Form1;

using host::objectNotSet;

// The dialog's host Application; throws when it was released.
ComPtr<host::Application> requireApplication(const Form1& form);

// A control of the loaded dialog; throws when it is not there (the window
// was unloaded, or the layout lacks it).
template <typename T> T& requireControl(const toolkit::Form& form, std::u16string_view name) {
    T* control = form.find<T>(name);
    if (!control)
        objectNotSet();
    return *control;
}
template <typename T>
T& requireControl(const toolkit::Form& form, std::u16string_view name, int index) {
    T* control = form.find<T>(name, index);
    if (!control)
        objectNotSet();
    return *control;
}

// Screen updating off, events off, calculation manual, screen updating on.
void switchRunSettings(host::Application& app);
// Screen updating off, calculation automatic, events on, screen updating on.
void putBackRunSettings(host::Application& app);

// The mode's conversion of one text. A cell's text is lower-cased before
// the sentence rules run; a text-box selection is not.
enum class SentenceInput { LowerFirst, AsIs };
std::u16string convertText(Form1& form, CaseMode mode, std::u16string_view text,
                           SentenceInput sentenceInput);

} // namespace quillet::driver
