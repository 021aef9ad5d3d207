#include "tests/support/stepped_clock.h"

#include <algorithm>

namespace quillet::test {

SteppedClock::SteppedClock() : m_now(toolkit::steadyNow()) {
    toolkit::setClockSource(this);
}

SteppedClock::~SteppedClock() {
    toolkit::setClockSource(nullptr);
}

void SteppedClock::advance(std::chrono::nanoseconds by) {
    const toolkit::SteadyTime until = m_now + by;
    for (;;) {
        const auto next = std::min_element(
            m_armed.begin(), m_armed.end(), [](const Deadline& a, const Deadline& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
        if (next == m_armed.end() || next->at > until)
            break;
        toolkit::ClockTimer* timer = next->timer;
        m_now = std::max(m_now, next->at);
        m_armed.erase(next);
        // May arm it again, arm others, or disarm any.
        timer->elapse();
    }
    m_now = until;
}

void SteppedClock::arm(toolkit::ClockTimer& timer, toolkit::SteadyTime at) {
    disarm(timer);
    m_armed.push_back({at, m_armings++, &timer});
}

void SteppedClock::disarm(toolkit::ClockTimer& timer) noexcept {
    std::erase_if(m_armed, [&](const Deadline& d) { return d.timer == &timer; });
}

} // namespace quillet::test
