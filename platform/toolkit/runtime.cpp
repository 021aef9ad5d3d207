#include "platform/toolkit/runtime.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

#include <QCoreApplication>
#include <QTime>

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
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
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

void doEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace quillet::toolkit
