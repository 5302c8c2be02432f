#include "core/utils/geo/web_mercator.h"

#include <cmath>
#include <numbers>

namespace WebMercator {

double tileX(double longitude, int z)
{
    return std::ldexp(1.0, z) * (longitude + 180) / 360;
}

double tileY(double latitude, int z)
{
    const double phi = latitude * std::numbers::pi / 180;
    return std::ldexp(1.0, z) * (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2;
}

double latitudeOfTileY(double y, int z)
{
    const double m = std::numbers::pi * (1 - 2 * y / std::ldexp(1.0, z));
    return std::atan((std::exp(m) - std::exp(-m)) / 2) * 180 / std::numbers::pi;
}

double metresPerPixel(double latitude, int z)
{
    return std::cos(latitude * std::numbers::pi / 180) * kMetresPerPixelZoom0 / std::ldexp(1.0, z);
}

} // namespace WebMercator
