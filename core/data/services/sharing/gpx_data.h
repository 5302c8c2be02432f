#pragma once

#include "core/utils/geo/geo_point.h"

#include <QString>

#include <vector>

// One point read from a GPX file: a "wpt" or an "rtept", with its name (or, when the file gives
// none, its coordinates as "lat, lon" text).
struct GpxWaypoint {
    GeoPoint point;
    QString name;

    bool operator==(const GpxWaypoint& other) const
    {
        return point.lat == other.point.lat && point.lon == other.point.lon && name == other.name;
    }
};

// What a GPX file holds for the chart: its waypoints and its routes (each a list of points of
// two or more), in document order.
struct GpxData {
    std::vector<GpxWaypoint> waypoints;
    std::vector<std::vector<GpxWaypoint>> routes;

    bool isEmpty() const { return waypoints.empty() && routes.empty(); }
};
