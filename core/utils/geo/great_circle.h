#pragma once

#include "core/utils/geo/geo_point.h"

#include <vector>

// The two ends of a great-circle line. Declared "to" first; with designated initializers the
// compiler refuses them in any other order, so a caller cannot swap the ends unnoticed:
//   generateGreatCircleFeature({.to = point, .from = ownPosition})
struct GreatCircleLine {
    GeoPoint to;
    GeoPoint from;
    int pointCount = 100; // segments; pointCount + 1 positions, both ends included
};

namespace Geo {

// The shortest path on the sphere from `from` to `to` in pointCount + 1 positions, cut into
// segments where it crosses the antimeridian: the position beyond it ends one segment shifted by
// ±360° and starts the next at its own longitude. Identical ends give one segment of one
// position. Antipodal ends, where every great circle is a shortest path, follow the start's
// meridian over the pole of its hemisphere (the north pole from the equator).
std::vector<std::vector<GeoPoint>> greatCircleSegments(const GreatCircleLine& line);

} // namespace Geo
