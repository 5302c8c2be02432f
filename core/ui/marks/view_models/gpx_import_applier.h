#pragma once

#include "core/data/models/map_route.h"
#include "core/data/services/sharing/gpx_data.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/outcome.h"

#include <QString>

class AnnotationViewModel;
class PreferenceStore;
class RouteViewModel;

// Where an import is shown: the chart implements it.
class GpxImportTarget {
public:
    virtual ~GpxImportTarget() = default;
    // Frames the route once the map is ready; the target keeps its own copy of the route.
    virtual void showImportedRoute(const MapRoute& route) = 0;
    // Shows the point with its sheet, as a deep link to it would.
    virtual void showImportedPoint(const QString& title, GeoPoint point) = 0;
};

// Turns the points and routes read from a GPX file into marked points and routes, then moves
// the map to the result.
//
// Each waypoint becomes a marked point, or reuses the point of its 0.001° cell (whose title
// stays); each route's points are resolved the same way and stored as a route, which is
// selected with its sheet. Then the map fits the last route once it is ready, or, when the file
// had no routes, the last waypoint is shown with its sheet. Points and routes are stored and
// offered to the team sync like any made by hand.
//
// All or nothing: the points and routes are written in one transaction of `store` (the store
// of both view models); when any write or the commit fails, neither the store nor the view
// models change, nothing is announced, and the failure is returned.
class GpxImportApplier {
public:
    // Empty data changes nothing. The view models must outlive the map's ready action.
    static Outcome<> apply(PreferenceStore& store, AnnotationViewModel& annotations, const GpxData& data,
                           GpxImportTarget& map, RouteViewModel& routes);
};
