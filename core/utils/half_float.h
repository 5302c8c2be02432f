#pragma once

#include <cstdint>

// IEEE 754 half-precision float from its two bytes, high byte first, as the current tiles
// carry their velocities. Infinities and NaN (exponent 31) read as 0, which the tiles use
// for "no value".
double decodeHalfFloat(std::uint8_t high, std::uint8_t low);
