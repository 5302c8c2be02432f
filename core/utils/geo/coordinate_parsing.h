#pragma once

#include "core/utils/geo/geo_point.h"

#include <QString>

#include <optional>

// Reads a position the user typed, in either form the application writes coordinates in:
// decimal degrees ("12.3456, -45.6789") or degrees, minutes and seconds with hemisphere
// letters ("12°05'03\"N 045°30'00\"W"). Latitudes must lie within −90…90 and longitudes within
// −180…180, bounds included. Decimal numbers use the strict reader (no "nan", "inf", hex or
// locale commas). Pure; never throws.
class CoordinateParsing {
public:
    // The whole text trimmed: two decimals separated by one comma, else the first
    // degrees-minutes-seconds pair found anywhere in the text; nothing when neither gives a
    // pair in range.
    static std::optional<GeoPoint> parsePair(const QString& text);

    // One latitude (isLatitude) or longitude: the whole text as a decimal number when it reads
    // as one (and nothing when that is out of range, with no second try), else the first
    // degrees-minutes-seconds value with a letter of that axis found in the text.
    static std::optional<double> parseSingle(const QString& text, bool isLatitude);
};
