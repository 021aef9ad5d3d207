#pragma once

// Where a host learns of the person's input events: its application object
// sees each one (a mouse button, a key, the wheel, a shortcut, typed text
// from an input method) at the point where it is dispatched, and tells its
// listeners when that dispatch begins and when it ends. Dispatches nest: an
// add-in's run that yields lets the next click be dispatched inside its own,
// and one event passed from a window to its widget is seen at both. Neither
// host's model is known here: each host turns the boundaries into its own
// undo steps.

#include <QApplication>

#include <vector>

namespace quillet::hosting {

class InputListener {
public:
    virtual void inputBegan() = 0;
    // Also when the dispatch ended by an exception.
    virtual void inputEnded() = 0;

protected:
    ~InputListener() = default;
};

class HostApplication final : public QApplication {
public:
    HostApplication(int& argc, char** argv);
    ~HostApplication() override;

    // The process's application object when it is a HostApplication, else
    // null (then no listener hears anything).
    static HostApplication* instance();

    // Listeners are not owned; remove one before it goes. One added or
    // removed during a dispatch hears the boundaries that follow.
    void addInputListener(InputListener* listener);
    void removeInputListener(InputListener* listener);

    static bool isInputEvent(QEvent::Type type);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void tell(void (InputListener::*call)());

    std::vector<InputListener*> m_listeners;
};

} // namespace quillet::hosting
