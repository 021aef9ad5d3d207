#pragma once

#include "platform/toolkit/export.h"

#include <string_view>

class QWidget;

namespace quillet::toolkit {

class Form;

// The first top-level widget, shown or hidden, whose dynamic property
// "windowClass" equals the class name; null when there is none.
QUILLET_TOOLKIT_API QWidget* findWindowByClass(std::string_view className);

// Puts the loaded form inside `parent`: a sub-window (with a title bar showing
// the form's caption) that is a plain child of the parent's central widget,
// or of the parent itself when it has none. With a null parent the form is,
// or becomes again, a top-level window.
QUILLET_TOOLKIT_API void setParent(Form& form, QWidget* parent);

} // namespace quillet::toolkit
