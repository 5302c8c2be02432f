#include "core/ui/marks/view_models/gpx_import_applier.h"

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"

namespace {

MapAnnotation markedPoint(AnnotationViewModel& annotations, const GpxWaypoint& waypoint)
{
    return annotations.getOrCreateAnnotationAtPoint(waypoint.point, AnnotationAtPointOptions{.title = waypoint.name});
}

} // namespace

void GpxImportApplier::apply(AnnotationViewModel& annotations, const GpxData& data, MapViewModel& map,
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
        // Not a coroutine lambda: zoomToRoute keeps its own copy of the route, so the action's
        // closure may go before the framing ends.
        map.runWhenMapReady([&map, route = *shownRoute] { return map.zoomToRoute(route); });
    } else if (!data.waypoints.empty()) {
        const GpxWaypoint& last = data.waypoints.back();
        map.handleDeepLink(last.name, last.point);
    }
}
