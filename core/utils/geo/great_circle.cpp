#include "core/utils/geo/great_circle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

struct Vec3 {
    double x, y, z;
};

Vec3 unitVector(double latRad, double lonRad)
{
    return {std::cos(latRad) * std::cos(lonRad), std::cos(latRad) * std::sin(lonRad), std::sin(latRad)};
}

} // namespace

std::vector<std::vector<GeoPoint>> Geo::greatCircleSegments(const GreatCircleLine& line)
{
    const double phi1 = line.from.lat * kDegToRad;
    const double lambda1 = line.from.lon * kDegToRad;
    const double phi2 = line.to.lat * kDegToRad;
    const double lambda2 = line.to.lon * kDegToRad;
    const double sinHalfDPhi = std::sin((phi2 - phi1) / 2);
    const double sinHalfDLambda = std::sin((lambda2 - lambda1) / 2);
    const double delta = 2
                         * std::asin(std::sqrt(
                             std::min(1.0, sinHalfDPhi * sinHalfDPhi
                                               + std::cos(phi1) * std::cos(phi2) * sinHalfDLambda * sinHalfDLambda)));

    if (delta == 0)
        return {{line.from}};

    const int count = std::max(1, line.pointCount);
    const double sinDelta = std::sin(delta);
    const Vec3 a = unitVector(phi1, lambda1);
    const Vec3 b = unitVector(phi2, lambda2);
    // Antipodal ends (within about 0.6 m): the interpolation divides 0 by 0, or by rounding
    // noise, and the plane of the path is undefined. Every great circle through the two is a
    // shortest path; take the start's meridian over the pole of the start's hemisphere.
    const double sx = a.x + b.x, sy = a.y + b.y, sz = a.z + b.z;
    const bool antipodal = std::sqrt(sx * sx + sy * sy + sz * sz) < 1e-7;
    const double poleSign = line.from.lat >= 0 ? 1.0 : -1.0;
    double oppositeLon = line.from.lon + 180;
    if (oppositeLon > 180)
        oppositeLon -= 360;

    std::vector<std::vector<GeoPoint>> segments;
    std::vector<GeoPoint> current;
    double previousLon = line.from.lon;
    for (int i = 0; i <= count; ++i) {
        const double f = double(i) / count;
        double lat = 0;
        double lon = 0;
        if (antipodal) {
            // Along the meridian: up to the pole on the start's longitude, down the far side on
            // the opposite one.
            const double s = line.from.lat + poleSign * f * 180;
            lat = std::abs(s) <= 90 ? s : poleSign * 180 - s;
            lon = std::abs(s) <= 90 ? line.from.lon : oppositeLon;
        } else {
            const double wa = std::sin((1 - f) * delta) / sinDelta;
            const double wb = std::sin(f * delta) / sinDelta;
            const Vec3 v{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
            const double horizontal = std::sqrt(v.x * v.x + v.y * v.y);
            lat = std::atan2(v.z, horizontal) * kRadToDeg;
            // At a pole every longitude is the same place; keep the previous one, not noise.
            lon = horizontal < 1e-12 ? previousLon : std::atan2(v.y, v.x) * kRadToDeg;
        }

        if (!current.empty()) {
            if (lon - previousLon > 180) {
                current.push_back({.lat = lat, .lon = lon - 360});
                segments.push_back(std::move(current));
                current.clear();
            } else if (lon - previousLon < -180) {
                current.push_back({.lat = lat, .lon = lon + 360});
                segments.push_back(std::move(current));
                current.clear();
            }
        }
        current.push_back({.lat = lat, .lon = lon});
        previousLon = lon;
    }
    if (!current.empty())
        segments.push_back(std::move(current));

    return segments;
}
