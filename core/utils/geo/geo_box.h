#pragma once

#include "core/utils/geo/geo_point.h"

// A longitude/latitude box in degrees: west and east longitudes, south and north latitudes.
// Named fields, so that no call can swap its sides:
//   GeoBox{.west = -10, .south = -5.5, .east = 10, .north = 5.5}
struct GeoBox {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;

    // On the box or its edges; a box does not wrap across the antimeridian.
    bool contains(GeoPoint point) const
    {
        return point.lon >= west && point.lon <= east && point.lat >= south && point.lat <= north;
    }

    bool operator==(const GeoBox&) const = default;
};
