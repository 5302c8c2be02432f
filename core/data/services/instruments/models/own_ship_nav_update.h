#pragma once

#include <optional>

// What one navigation sentence says about own ship: a position, a heading or course, a speed,
// or several of these.
struct OwnShipNavUpdate {
    // Degrees, south and west negative.
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Degrees as sent: true heading (HDT, THS) or course over ground (RMC, VTG).
    std::optional<double> heading;
    // Speed over ground in metres per second.
    std::optional<double> speedMps;
    // Latitude and longitude are both given and are to be used.
    bool hasPosition = false;

    bool operator==(const OwnShipNavUpdate&) const = default;
};
