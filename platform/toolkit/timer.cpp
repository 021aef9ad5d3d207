/*
 * Fires the owner's timer event through a QTimer. The setters store their value and call apply,
 * which decides from enabled state, interval and form whether the timer runs.
 */
#include <QTimer>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/text.h"

namespace quillet::toolkit {

Timer::Timer(const ControlSite& site) : Control(site, 0, 0) {
    m_timer = new QTimer(site.parentWidget());
    m_timer->setObjectName(toQString(objectName()));
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fire(m_onTimer); });
    apply();
}

Timer::~Timer() = default;

void Timer::setInterval(int milliseconds) {
    m_interval = milliseconds < 0 ? 0 : milliseconds;
    apply();
}

void Timer::setEnabled(bool enabled) {
    m_enabled = enabled;
    apply();
}

void Timer::apply() {
    if (!m_timer)
        return;
    // Interval 0 is silence, not "as often as possible".
    if (m_enabled && m_interval > 0 && form())
        m_timer->start(m_interval);
    else
        m_timer->stop();
}

void Timer::retiring() noexcept {
    if (m_timer)
        m_timer->stop();
}

} // namespace quillet::toolkit
