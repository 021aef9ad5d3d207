#pragma once

#include "platform/toolkit/export.h"

#include <cstdint>

#include <QColor>

namespace quillet::toolkit {

// 0x00BBGGRR, or 0x80000000 + n for the platform's system colour n.
using Colour = std::uint32_t;

inline constexpr Colour systemColourFlag = 0x80000000u;

// The few system colours the dialog's defaults use.
inline constexpr Colour systemButtonFace = 0x8000000Fu;
inline constexpr Colour systemWindowBackground = 0x80000005u;
inline constexpr Colour systemWindowText = 0x80000008u;
inline constexpr Colour systemButtonText = 0x80000012u;

constexpr Colour rgb(int red, int green, int blue) noexcept {
    return static_cast<Colour>(red & 0xFF) | static_cast<Colour>(green & 0xFF) << 8 |
           static_cast<Colour>(blue & 0xFF) << 16;
}
constexpr int redOf(Colour c) noexcept {
    return static_cast<int>(c & 0xFF);
}
constexpr int greenOf(Colour c) noexcept {
    return static_cast<int>(c >> 8 & 0xFF);
}
constexpr int blueOf(Colour c) noexcept {
    return static_cast<int>(c >> 16 & 0xFF);
}

// System colours are resolved against the application's palette at the time
// of the call, so a palette change shows at the next repaint.
QUILLET_TOOLKIT_API QColor toQColor(Colour colour);

} // namespace quillet::toolkit
