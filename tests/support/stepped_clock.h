#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/toolkit/clock.h"

namespace quillet::test {

// The toolkit's clock, moved by hand: while one exists, every toolkit
// deadline and timer (and a host window's frame) reads it and waits on it.
// It starts where the toolkit's clock stands. Make it before the forms and
// windows whose timers it should drive, so that it outlives them.
class SteppedClock final : public toolkit::ClockSource {
public:
    SteppedClock();
    ~SteppedClock();
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    // Moves the clock on by `by`. On the way it stops at each timer's
    // deadline, in order, and rings it there, as an event loop that kept
    // up would have.
    void advance(std::chrono::nanoseconds by);
    // How many timers wait on the clock.
    std::size_t armed() const { return m_armed.size(); }

    toolkit::SteadyTime now() override { return m_now; }
    void arm(toolkit::ClockTimer& timer, toolkit::SteadyTime at) override;
    void disarm(toolkit::ClockTimer& timer) noexcept override;

private:
    struct Deadline {
        toolkit::SteadyTime at;
        std::uint64_t order; // among equal deadlines, the one armed first
        toolkit::ClockTimer* timer;
    };
    toolkit::SteadyTime m_now;
    std::uint64_t m_armings = 0;
    std::vector<Deadline> m_armed;
};

} // namespace quillet::test
