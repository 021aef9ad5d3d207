#pragma once

#include "platform/toolkit/export.h"

#include <chrono>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace quillet::toolkit {

// The clock behind every deadline the toolkit keeps (the display frame, a
// Timer control's interval, a yield's pause between two asks of the system)
// and behind the frame of a host window that keeps one. The time of day has
// its own source (runtime.h). It is the steady clock, and its
// timers are Qt's, unless a test installs a source it moves by hand: then
// a test shows what happens after a frame or an interval without waiting
// for one, however slow or loaded the machine.
using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

QUILLET_TOOLKIT_API SteadyTime steadyNow();

class ClockTimer;

// A clock moved by hand. It rings each armed timer, by calling its
// elapse(), once the clock reaches the time it was armed for.
class ClockSource {
public:
    virtual SteadyTime now() = 0;
    virtual void arm(ClockTimer& timer, SteadyTime at) = 0;
    virtual void disarm(ClockTimer& timer) noexcept = 0;

protected:
    ~ClockSource() = default;
};

// Installs `source` (empty: the steady clock and Qt's timers again). Call it
// on the thread of the event loop. Timers armed before stay silent until
// they are started again. The clock never goes back across a change of
// source: what follows a source that was moved ahead runs that far ahead.
QUILLET_TOOLKIT_API void setClockSource(ClockSource* source);

// A single-shot or repeating timer on that clock. Underneath is a QTimer,
// a child of the given parent, which carries the timer's name.
class QUILLET_TOOLKIT_API ClockTimer {
public:
    ClockTimer(QObject* parent, std::function<void()> onTimeout,
               Qt::TimerType type = Qt::CoarseTimer);
    ~ClockTimer();
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    void setObjectName(const QString& name);
    // Its parent may have deleted the QTimer: then the timer stays silent.
    bool alive() const { return bool(m_timer); }

    // Restarts the count, as QTimer::start does.
    void start(std::chrono::milliseconds interval);
    void stop() noexcept;
    bool isActive() const;

    // The source's ring: calls the handler, and arms a repeating timer again.
    void elapse();

private:
    QPointer<QTimer> m_timer;
    QMetaObject::Connection m_connection;
    std::function<void()> m_onTimeout;
    std::chrono::milliseconds m_interval{0};
    SteadyTime m_due{};
    unsigned m_generation = 0; // the clock source it was started under
    bool m_singleShot = false;
    bool m_active = false;
};

} // namespace quillet::toolkit
