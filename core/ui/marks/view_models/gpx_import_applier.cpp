/*
 * Flattens waypoints and route points into one list, resolves it with a single storeImport call,
 * then cuts the result back into routes by position. Both view models write under the transaction
 * held here and take the results into memory after its commit. The map moves last, when both
 * already hold what it will show.
 */
#include "core/ui/marks/view_models/gpx_import_applier.h"

#include "core/data/storage/preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"

Outcome<> GpxImportApplier::apply(PreferenceStore& store, AnnotationViewModel& annotations, const GpxData& data,
                                  GpxImportTarget& map, RouteViewModel& routes)
{
    if (data.isEmpty())
        return {};
    // The waypoints, then every route's points, resolved in that order.
    std::vector<std::pair<GeoPoint, QString>> positions;
    positions.reserve(data.waypoints.size());
    for (const GpxWaypoint& waypoint : data.waypoints)
        positions.emplace_back(waypoint.point, waypoint.name);
    for (const std::vector<GpxWaypoint>& route : data.routes) {
        for (const GpxWaypoint& waypoint : route)
            positions.emplace_back(waypoint.point, waypoint.name);
    }

    // Opened before the first write; the failure returns below leave it uncommitted, so partial
    // writes are dropped.
    PreferenceStore::Transaction transaction(store);
    Outcome<AnnotationViewModel::Import> points = annotations.storeImport(positions);
    if (!points)
        return Failure{points.error()};
    std::vector<QStringList> routeIds;
    routeIds.reserve(data.routes.size());
    // Route points follow the waypoints in resolved: with 2 waypoints and routes of 3 and 4
    // points, the routes start at 2 and 5.
    std::size_t next = data.waypoints.size();
    for (const std::vector<GpxWaypoint>& route : data.routes) {
        QStringList ids;
        for (std::size_t i = 0; i < route.size(); ++i)
            ids << points->resolved[next + i].id;
        next += route.size();
        routeIds.push_back(std::move(ids));
    }
    Outcome<std::vector<MapRoute>> imported = routes.storeImportedRoutes(routeIds);
    if (!imported)
        return Failure{imported.error()};
    if (!transaction.commit())
        return Failure{QStringLiteral("the preference store could not keep the imported points and routes")};

    annotations.adoptImport(*points);
    routes.adoptImportedRoutes(*imported);
    if (!imported->empty()) {
        map.showImportedRoute(imported->back());
    } else if (!data.waypoints.empty()) {
        const GpxWaypoint& last = data.waypoints.back();
        map.showImportedPoint(last.name, last.point);
    }
    return {};
}
