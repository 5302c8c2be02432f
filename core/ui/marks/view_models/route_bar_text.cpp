/*
 * Builds the texts of the route bar and the route sheet, and the list of points a route shares,
 * reading both view models afresh on each call and changing neither.
 */
#include "core/ui/marks/view_models/route_bar_text.h"

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"

namespace {

constexpr double kMinLiveDistanceM = 0.1;

} // namespace

QString routeBuilderText(const RouteViewModel& routes)
{
    const std::optional<MapRoute> building = routes.buildingRoute();
    const std::optional<double> live = routes.liveDistanceMeters();
    // The threshold is in metres and is tested before formatting, so a live distance of 40 m
    // passes it and reads "0 km" in kilometres.
    const QString liveText = live && *live > kMinLiveDistanceM ? routes.formatDistance(*live) : QString();
    if (!building || building->waypointIds.size() < 2)
        return liveText;
    const QString total = routes.formatDistance(routes.calculateTotalDistanceMeters(*building));
    return liveText.isEmpty() ? total : total + QStringLiteral("  +  ") + liveText;
}

QString routeDetailsText(const RouteViewModel& routes)
{
    const std::optional<MapRoute> route = routes.selectedRoute();
    return route ? routes.formatDistance(routes.calculateTotalDistanceMeters(*route)) : QString();
}

std::vector<MapAnnotation> routeSharePoints(const AnnotationViewModel& annotations, const MapRoute& route)
{
    std::vector<MapAnnotation> points;
    // The result can be shorter than the route, or empty, so its indexes need not match
    // waypointIds.
    for (const QString& id : route.waypointIds) {
        if (std::optional<MapAnnotation> point = annotations.annotation(id))
            points.push_back(std::move(*point));
    }
    return points;
}
