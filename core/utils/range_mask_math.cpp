#include "core/utils/range_mask_math.h"

#include <algorithm>
#include <cmath>

namespace RangeMaskMath {

double linearToNormalized(bool isLog, double value, double min, double max)
{
    if (!isLog)
        return (value - min) / (max - min);
    const double v = std::clamp(value, std::min(min, max), std::max(min, max));
    return (std::log(v) - std::log(min)) / (std::log(max) - std::log(min));
}

double normalizedToLinear(bool isLog, double t, double min, double max)
{
    if (!isLog)
        return min + t * (max - min);
    return std::exp(std::log(min) + t * (std::log(max) - std::log(min)));
}

SliderRange linearRangeToValues(double min, double max, bool isLog, double start, double end)
{
    return {linearToNormalized(isLog, start, min, max), linearToNormalized(isLog, end, min, max)};
}

} // namespace RangeMaskMath
