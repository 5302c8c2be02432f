#pragma once

#include "core/data/services/instruments/models/own_ship_nav_update.h"

#include <QStringView>

#include <optional>

// Reads own ship's position, heading or course and speed from one NMEA 0183 line: RMC, GGA,
// GLL, GNS, VTG, HDT and THS of any talker. Keeps no state between lines.
class GnssPositionParser {
public:
    static constexpr double kMetresPerSecondPerKnot = 0.514444;

    // None for any other sentence, a failing checksum, too few fields, a sentence its status
    // marks invalid, or a required value that does not read. Positions outside the globe
    // (minutes of 60 or more, |latitude| > 90, |longitude| > 180) never read.
    std::optional<OwnShipNavUpdate> parse(QStringView line) const;

    // "ddmm.mmm" with hemisphere "N" or "S"; "dddmm.mmm" with "E" or "W".
    static std::optional<double> parseLatitude(QStringView text, QStringView hemisphere);
    static std::optional<double> parseLongitude(QStringView text, QStringView hemisphere);
};
