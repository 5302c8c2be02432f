#pragma once

#include "core/utils/geo/geo_point.h"

#include <QList>
#include <QString>

#include <optional>

// A tappable feature drawn on the map that the map page does not report by itself (an AIS
// vessel): the click resolution finds it by distance.
struct MapFeatureTarget {
    QString id;      // a vessel's MMSI in decimal
    QString layerId; // "ais-layer" for vessels
    GeoPoint position;

    bool operator==(const MapFeatureTarget&) const = default;
};

// The target nearest to `point` strictly within 150 / zoom⁴ degrees (a plain distance in
// degrees, not corrected for latitude); the earlier one in the list on a tie. None below zoom 3,
// where a tap covers too much of the world to mean one vessel.
std::optional<MapFeatureTarget> nearestFeatureTarget(const QList<MapFeatureTarget>& targets, GeoPoint point,
                                                     double zoom);
