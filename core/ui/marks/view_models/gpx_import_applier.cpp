#include "core/ui/marks/view_models/gpx_import_applier.h"

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"

namespace {

MapAnnotation markedPoint(AnnotationViewModel& annotations, const GpxWaypoint& waypoint)
{
    return annotations.getOrCreateAnnotationAtPoint(waypoint.point, AnnotationAtPointOptions{.title = waypoint.name});
}

} // namespace

void GpxImportApplier::apply(AnnotationViewModel& annotations, const GpxData& data, GpxImportTarget& map,
                             RouteViewModel& routes)
{
    if (data.isEmpty())
        return;
    for (const GpxWaypoint& waypoint : data.waypoints)
        markedPoint(annotations, waypoint);

    std::optional<MapRoute> shownRoute;
    for (const std::vector<GpxWaypoint>& route : data.routes) {
        std::vector<MapAnnotation> points;
        points.reserve(route.size());
        for (const GpxWaypoint& waypoint : route)
            points.push_back(markedPoint(annotations, waypoint));
        routes.importRoute(points);
        shownRoute = routes.selectedRoute();
    }

    if (shownRoute) {
        map.showImportedRoute(*shownRoute);
    } else if (!data.waypoints.empty()) {
        const GpxWaypoint& last = data.waypoints.back();
        map.showImportedPoint(last.name, last.point);
    }
}
