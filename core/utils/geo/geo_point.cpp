#include "core/utils/geo/geo_point.h"

#include <cmath>
#include <numbers>

namespace Geo {

namespace {
constexpr double kRad = std::numbers::pi / 180.0;
}

double distanceM(GeoPoint from, GeoPoint to, double radiusM)
{
    const double lat1 = from.lat, lon1 = from.lon, lat2 = to.lat, lon2 = to.lon;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double sLat = std::sin(dLat / 2);
    const double sLon = std::sin(dLon / 2);
    const double h = sLat * sLat + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * sLon * sLon;
    return 2 * radiusM * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

double initialBearingDeg(GeoPoint from, GeoPoint to)
{
    const double lat1 = from.lat, lon1 = from.lon, lat2 = to.lat, lon2 = to.lon;
    const double p1 = lat1 * kRad;
    const double p2 = lat2 * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double y = std::sin(dLon) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dLon);
    const double deg = std::atan2(y, x) / kRad;
    const double normalized = std::fmod(deg + 360.0, 360.0);
    return normalized >= 360.0 ? 0.0 : normalized;
}

} // namespace Geo
