#pragma once

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/form.h"

namespace quillet::toolkit::testing {

// Clicks where a person would: the widget under the point receives it
// (hidden widgets and shapes let it through to what lies beneath).
inline void clickAt(QWidget* window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = window->childAt(at);
    if (!target)
        target = window;
    QTest::mouseClick(target, button, {}, target->mapFrom(window, at));
}

inline void click(const Control& control, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(control.widget(), button);
}

// Centre of a control in its form's client coordinates.
inline QPoint centreOf(const Control& control, const Form& form) {
    QWidget* widget = control.widget();
    return widget->mapTo(form.window(), widget->rect().center());
}

// Lets Qt delete what was handed to deleteLater().
inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Shows the form and waits until its window is the active one.
inline bool showActive(Form& form) {
    form.show();
    QWidget* top = form.outerWindow()->window();
    top->activateWindow();
    return QTest::qWaitForWindowActive(top);
}

using Log = std::vector<std::string>;

} // namespace quillet::toolkit::testing
