#pragma once

#include <QString>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

namespace quillet::test {

// A key as a keyboard sends it: a press and a release of that key alone,
// delivered through the window to whatever has the focus there.
class Keyboard {
public:
    explicit Keyboard(QWidget* window) : m_window(window->windowHandle()) {}
    void press(Qt::Key k, const QString& text = {}) {
        QTest::simulateEvent(m_window, true, k, m_held, text, false);
        m_held |= modifierOf(k);
    }
    void release(Qt::Key k, const QString& text = {}) {
        m_held &= ~modifierOf(k);
        QTest::simulateEvent(m_window, false, k, m_held | modifierOf(k), text, false);
    }
    void tap(Qt::Key k, const QString& text = {}) {
        press(k, text);
        release(k, text);
    }
    // The repeated press a key held down sends.
    void repeat(Qt::Key k, const QString& text = {}) {
        QTest::simulateEvent(m_window, true, k, m_held, text, true);
    }
    // Printable ASCII, one key per character (Qt names those keys by the
    // upper-case character).
    void type(const QString& text) {
        for (const QChar c : text)
            tap(Qt::Key(c.toUpper().unicode()), QString(c));
    }
    // A key with modifiers held around it, pressed and released in order.
    void chord(Qt::KeyboardModifiers mods, Qt::Key k, const QString& text = {}) {
        const Qt::Key order[] = {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt};
        const Qt::KeyboardModifier flags[] = {Qt::ControlModifier, Qt::ShiftModifier,
                                              Qt::AltModifier};
        for (int i = 0; i < 3; ++i)
            if (mods & flags[i])
                press(order[i]);
        tap(k, text);
        for (int i = 2; i >= 0; --i)
            if (mods & flags[i])
                release(order[i]);
    }

private:
    static Qt::KeyboardModifiers modifierOf(Qt::Key k) {
        switch (k) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        case Qt::Key_Meta:
            return Qt::MetaModifier;
        default:
            return {};
        }
    }
    QWindow* m_window;
    Qt::KeyboardModifiers m_held;
};

} // namespace quillet::test
