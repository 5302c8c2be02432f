#pragma once

#include <cmath>

// The clamp of the habitat scoring and rendering: lo below, hi above or for a non-number,
// v otherwise. A non-number therefore counts as the upper bound wherever it reaches a clamp.
inline double scoreClamp(double v, double lo, double hi)
{
    if (v < lo)
        return lo;
    if (v > hi || std::isnan(v))
        return hi;
    return v;
}
