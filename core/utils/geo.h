#pragma once

#include <QString>

// Great-circle helpers on a sphere of radius 6,378,137 m (the equatorial radius), the rule
// for distances between two user positions unless a feature states another.
namespace Geo {

inline constexpr double kEarthRadiusM = 6378137.0;

// Haversine distance in metres.
double distanceM(double lat1, double lon1, double lat2, double lon2);

// Initial bearing from point 1 to point 2 in degrees, 0 ≤ bearing < 360.
double initialBearingDeg(double lat1, double lon1, double lat2, double lon2);

} // namespace Geo
