#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// One vessel as the chart draws it, built by the main navigation screen from the vessel table:
// the MMSI, the position in degrees, the motion where known and the name where known.
struct AisMapVessel {
    qint64 mmsi = 0;
    double lat = 0;
    double lng = 0;
    std::optional<double> heading; // degrees
    std::optional<double> cog;     // course over ground, degrees
    std::optional<double> sog;     // speed over ground
    std::optional<QString> name;
};
