#include "platform/toolkit/window.h"

#include <QApplication>
#include <QMainWindow>
#include <QVariant>
#include <QWindow>

#include "platform/toolkit/form.h"

namespace quillet::toolkit {

QWidget* findWindowByClass(std::string_view className) {
    const QString wanted =
        QString::fromUtf8(className.data(), static_cast<qsizetype>(className.size()));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QVariant windowClass = widget->property("windowClass");
        // Without isValid(), a widget lacking the property would match an empty class name, since
        // an invalid QVariant converts to an empty string.
        if (windowClass.isValid() && windowClass.toString() == wanted)
            return widget;
    }
    return nullptr;
}

void setParent(Form& form, QWidget* parent) {
    if (parent) {
        if (auto* foreign =
                qobject_cast<QWindow*>(parent->property("foreignWindow").value<QObject*>())) {
            form.placeInside(nullptr);
            if (QWidget* window = form.window()) {
                // Only a dialog-type window gets WM_TRANSIENT_FOR from Qt's
                // xcb platform; the flags go before the native window is made.
                window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
                form.standOverTransientParent();
                window->winId(); // its QWindow exists from here on
                window->windowHandle()->setTransientParent(foreign);
            }
            return;
        }
    }
    QWidget* container = parent;
    if (auto* main = qobject_cast<QMainWindow*>(parent); main && main->centralWidget())
        container = main->centralWidget();
    form.placeInside(container);
}

} // namespace quillet::toolkit
