#pragma once

#include "platform/toolkit/export.h"

#include <functional>

#include "platform/toolkit/colour.h"

namespace quillet::toolkit {

// One source of single-precision draws in [0, 1) for the whole process. The
// default generator is seeded once from the system; a test installs its own
// sequence and restores the default by installing an empty function.
using RandomSource = std::function<float()>;
QUILLET_TOOLKIT_API void setRandomSource(RandomSource source);
QUILLET_TOOLKIT_API float nextRandom();

// Seconds since local midnight, with fractions. Injectable like the random
// source; an empty function restores the clock.
using TimeOfDaySource = std::function<double()>;
QUILLET_TOOLKIT_API void setTimeOfDaySource(TimeOfDaySource source);
QUILLET_TOOLKIT_API double timeOfDay();

// Three draws, red, green, blue in this order. Floored: floor(r * 255 + 1),
// each 1..255. Rounded: r * 255 to the nearest, halves to even, each 0..255.
// The arithmetic is single precision, as the draws are.
QUILLET_TOOLKIT_API int flooredComponent(float draw) noexcept;
QUILLET_TOOLKIT_API int roundedComponent(float draw) noexcept;
QUILLET_TOOLKIT_API Colour flooredRandomColour();
QUILLET_TOOLKIT_API Colour roundedRandomColour();

// Delivers the events already waiting for this thread, then returns. Every
// call delivers what Qt holds (posted events, queued calls, zero-time
// single-shots); input and timers from the operating system come in at most
// a fraction of a millisecond late (see runtime.cpp).
QUILLET_TOOLKIT_API void doEvents();
// The next doEvents asks the operating system for input and due timers
// whenever it last did: a run calls this before its first cell.
QUILLET_TOOLKIT_API void askSystemAtNextYield();

} // namespace quillet::toolkit
