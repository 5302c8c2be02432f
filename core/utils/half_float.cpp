#include "core/utils/half_float.h"

#include <cmath>

double decodeHalfFloat(std::uint8_t high, std::uint8_t low)
{
    const int bits = high << 8 | low;
    const double sign = (bits & 0x8000) ? -1.0 : 1.0;
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    if (exponent == 0)
        return sign * mantissa * std::ldexp(1.0, -24);
    if (exponent == 31)
        return 0.0;
    return sign * (1.0 + mantissa / 1024.0) * std::ldexp(1.0, exponent - 15);
}
