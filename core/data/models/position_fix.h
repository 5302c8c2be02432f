#pragma once

#include "core/utils/geo/geo_point.h"

#include <QDateTime>

#include <optional>

// One own position: what every own-position stream carries. A device fix holds what the
// platform's location service reported; a fused instrument fix has 0 for altitude and for every
// accuracy, no floor, and a heading of -1 when no instrument supplied one.
struct PositionFix {
    // Degrees.
    double latitude = 0;
    double longitude = 0;
    // When the fix was taken (device) or built (fused); only differences between instants count.
    QDateTime timestamp;
    // Metres.
    double altitude = 0;
    double altitudeAccuracy = 0;
    // Horizontal accuracy radius, metres.
    double accuracy = 0;
    // Degrees; -1 when no heading is known.
    double heading = -1;
    double headingAccuracy = 0;
    // Building floor, when the platform knows it.
    std::optional<int> floor;
    // Metres per second.
    double speed = 0;
    double speedAccuracy = 0;
    // The platform reports a simulated position.
    bool isMocked = false;

    GeoPoint point() const { return {latitude, longitude}; }

    bool operator==(const PositionFix&) const = default;
};
