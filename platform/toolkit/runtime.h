#pragma once

#include <functional>

#include "platform/toolkit/colour.h"

namespace quillet::toolkit {

// One source of single-precision draws in [0, 1) for the whole process. The
// default generator is seeded once from the system; a test installs its own
// sequence and restores the default by installing an empty function.
using RandomSource = std::function<float()>;
void setRandomSource(RandomSource source);
float nextRandom();

// Seconds since local midnight, with fractions. Injectable like the random
// source; an empty function restores the clock.
using TimeOfDaySource = std::function<double()>;
void setTimeOfDaySource(TimeOfDaySource source);
double timeOfDay();

// Three draws, red, green, blue in this order. Floored: floor(r * 255 + 1),
// each 1..255. Rounded: r * 255 to the nearest, halves to even, each 0..255.
// The arithmetic is single precision, as the draws are.
int flooredComponent(float draw) noexcept;
int roundedComponent(float draw) noexcept;
Colour flooredRandomColour();
Colour roundedRandomColour();

// One pass over the events already waiting for this thread, then return.
void doEvents();

} // namespace quillet::toolkit
