#include <chrono>
#include <memory>

#include "platform/toolkit/clock.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/text.h"

namespace quillet::toolkit {

Timer::Timer(const ControlSite& site) : Control(site, 0, 0) {
    m_timer = std::make_unique<ClockTimer>(site.parentWidget(), [this] { fire(m_onTimer); });
    m_timer->setObjectName(toQString(objectName()));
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
        m_timer->start(std::chrono::milliseconds(m_interval));
    else
        m_timer->stop();
}

void Timer::retiring() noexcept {
    if (m_timer)
        m_timer->stop();
}

} // namespace quillet::toolkit
