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
    // A timer armed on the way for the instant it rang at (a zero interval)
    // waits for the next advance, as it would for the next turn of a loop.
    const std::uint64_t firstArmedOnTheWay = m_armings;
    const auto ringsNow = [&](const Deadline& d) {
        return d.at <= until && (d.order < firstArmedOnTheWay || d.at > m_now);
    };
    for (;;) {
        auto next = m_armed.end();
        for (auto d = m_armed.begin(); d != m_armed.end(); ++d)
            if (ringsNow(*d) && (next == m_armed.end() || d->at < next->at ||
                                 (d->at == next->at && d->order < next->order)))
                next = d;
        if (next == m_armed.end())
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
