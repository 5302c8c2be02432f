#pragma once

// A position in degrees. Named fields, so that no call can swap latitude and longitude.
struct GeoPoint {
    double lat = 0;
    double lon = 0;

    bool operator==(const GeoPoint&) const = default;
};

// Great-circle helpers on a sphere, by default of radius 6,378,137 m (the equatorial radius),
// the rule for distances between two user positions unless a feature states another.
namespace Geo {

inline constexpr double kEarthRadiusM = 6378137.0;
// The mean Earth radius, for features that state it.
inline constexpr double kMeanEarthRadiusM = 6371000.0;

// Haversine distance in metres.
double distanceM(GeoPoint from, GeoPoint to, double radiusM = kEarthRadiusM);

// Initial bearing from `from` to `to` in degrees, 0 ≤ bearing < 360.
double initialBearingDeg(GeoPoint from, GeoPoint to);

} // namespace Geo
