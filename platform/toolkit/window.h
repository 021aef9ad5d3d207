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
//
// A host whose main window belongs to another process stands a hidden
// top-level widget in for it, with the usual "windowClass" and, in the
// property "foreignWindow", a QWindow (as QObject*) made from that window's
// native id. A form set into it stays a top-level window, transient for the
// foreign one: the window manager places it over that window, it stays
// above it and moves with it, and it keeps keyboard focus of its own (a
// widget put inside another process's window would not).
QUILLET_TOOLKIT_API void setParent(Form& form, QWidget* parent);

} // namespace quillet::toolkit
