#include "hosting/input_dispatch.h"

#include <algorithm>

namespace quillet::hosting {

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {
}

HostApplication::~HostApplication() = default;

HostApplication* HostApplication::instance() {
    return dynamic_cast<HostApplication*>(QCoreApplication::instance());
}

void HostApplication::addInputListener(InputListener* listener) {
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void HostApplication::removeInputListener(InputListener* listener) {
    std::erase(m_listeners, listener);
}

bool HostApplication::isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

void HostApplication::tell(void (InputListener::*call)()) {
    // A listener may remove itself (its window closing inside the dispatch).
    const std::vector<InputListener*> listeners = m_listeners;
    for (InputListener* l : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            (l->*call)();
}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
    if (!event || !isInputEvent(event->type()))
        return QApplication::notify(receiver, event);
    tell(&InputListener::inputBegan);
    struct End {
        HostApplication* app;
        ~End() { app->tell(&InputListener::inputEnded); }
    } end{this};
    return QApplication::notify(receiver, event);
}

} // namespace quillet::hosting
