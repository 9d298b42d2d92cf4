// Colours as the analysis names them; the window and the chart export turn them into pixels.
#pragma once

#include <cstdint>

namespace zelvana {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;
inline constexpr Rgb kGreen = 0x008000;
inline constexpr Rgb kYellow = 0xFFFF00;
inline constexpr Rgb kRed = 0xFF0000;

}  // namespace zelvana
