#include "platform/toolkit/runtime.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

#include <QCoreApplication>
#include <QTime>

#include "platform/toolkit/clock.h"
#include "platform/toolkit/display.h"

namespace quillet::toolkit {

namespace {

// 24 random bits scaled by 2^-24: every value is a float below 1. A
// distribution over float can round up to 1.0, which would give a colour
// component of 256.
float defaultDraw() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<float>(generator() >> 8) * 0x1.0p-24f;
}

RandomSource& randomSlot() {
    static RandomSource source;
    return source;
}

TimeOfDaySource& timeSlot() {
    static TimeOfDaySource source;
    return source;
}

constexpr double secondsPerDay = 24.0 * 60 * 60;

// Asking the time zone costs microseconds, and a run asks per cell. The clock
// is the steady clock plus the local time of day at the last look-up, taken
// afresh every second: a change of the wall clock (midnight, a daylight
// saving change, a correction) shows within a second.
double clockTimeOfDay() {
    using Clock = std::chrono::steady_clock;
    struct Anchor {
        Clock::time_point at{};
        double seconds = 0;
        bool valid = false;
    };
    thread_local Anchor anchor;
    const Clock::time_point now = Clock::now();
    if (!anchor.valid || now - anchor.at >= std::chrono::seconds(1) || now < anchor.at) {
        const int msecs = QTime::currentTime().msecsSinceStartOfDay();
        anchor.at = Clock::now();
        anchor.seconds = msecs / 1000.0;
        anchor.valid = true;
        return anchor.seconds;
    }
    const double seconds = anchor.seconds + std::chrono::duration<double>(now - anchor.at).count();
    // Past midnight since the look-up: the new day has begun.
    return seconds >= secondsPerDay ? seconds - secondsPerDay : seconds;
}

} // namespace

void setRandomSource(RandomSource source) {
    randomSlot() = std::move(source);
}

float nextRandom() {
    const auto& source = randomSlot();
    return source ? source() : defaultDraw();
}

void setTimeOfDaySource(TimeOfDaySource source) {
    timeSlot() = std::move(source);
}

double timeOfDay() {
    const auto& source = timeSlot();
    if (source)
        return source();
    return clockTimeOfDay();
}

int flooredComponent(float draw) noexcept {
    const float scaled = draw * 255.0f + 1.0f;
    return static_cast<int>(std::floor(scaled));
}

int roundedComponent(float draw) noexcept {
    // nearbyint follows the current rounding mode, which is to-nearest-even
    // unless someone changed it; std::round would send halves away from zero.
    const float scaled = draw * 255.0f;
    return static_cast<int>(std::nearbyint(scaled));
}

Colour flooredRandomColour() {
    const int red = flooredComponent(nextRandom());
    const int green = flooredComponent(nextRandom());
    const int blue = flooredComponent(nextRandom());
    return rgb(red, green, blue);
}

Colour roundedRandomColour() {
    const int red = roundedComponent(nextRandom());
    const int green = roundedComponent(nextRandom());
    const int blue = roundedComponent(nextRandom());
    return rgb(red, green, blue);
}

namespace {

// A yield always delivers the events Qt already holds for the thread; it asks
// the operating system for more (glib's poll, the window system's input, due
// timers) only when this long has passed since it last did. Asking costs
// about 1.3 us, more than all of a range run's other per-cell steps together,
// and an input event now waits at most this long: far below what a person
// can perceive.
constexpr std::chrono::microseconds systemPassInterval{250};

struct SystemPass {
    SteadyTime last{};
    bool owed = true;
};

SystemPass& systemPass() {
    thread_local SystemPass pass;
    return pass;
}

} // namespace

void doEvents() {
    const SteadyTime now = steadyNow();
    detail::flushDisplayIfDue(now);
    SystemPass& pass = systemPass();
    if (pass.owed || now - pass.last >= systemPassInterval) {
        // Stamped before the pass: a run nested in it asks again only once
        // the interval has passed.
        pass.last = now;
        pass.owed = false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        QCoreApplication::sendPostedEvents();
    }
}

void askSystemAtNextYield() {
    systemPass().owed = true;
}

} // namespace quillet::toolkit
