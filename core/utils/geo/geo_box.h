#pragma once

// A longitude/latitude box in degrees: west and east longitudes, south and north latitudes.
// Named fields, so that no call can swap its sides:
//   GeoBox{.west = -10, .south = -5.5, .east = 10, .north = 5.5}
struct GeoBox {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;

    bool operator==(const GeoBox&) const = default;
};
