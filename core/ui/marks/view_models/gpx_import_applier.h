#pragma once

#include "core/data/services/sharing/gpx_data.h"

class AnnotationViewModel;
class MapViewModel;
class RouteViewModel;

// Turns the points and routes read from a GPX file into marked points and routes, then moves
// the map to the result.
//
// Each waypoint becomes a marked point, or reuses the point of its 0.001° cell (whose title
// stays); each route's points are resolved the same way and stored as a route, which is
// selected with its sheet. Then the map fits the last route once it is ready, or, when the file
// had no routes, the last waypoint is shown with its sheet. Points and routes are stored and
// offered to the team sync like any made by hand.
class GpxImportApplier {
public:
    // Empty data changes nothing. The view models must outlive the map's ready action.
    static void apply(AnnotationViewModel& annotations, const GpxData& data, MapViewModel& map, RouteViewModel& routes);
};
