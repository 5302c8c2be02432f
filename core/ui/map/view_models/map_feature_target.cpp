/*
 * Picks the one feature a tap means, with a reach in degrees that shrinks steeply as the map zooms
 * in.
 */
#include "core/ui/map/view_models/map_feature_target.h"

#include <cmath>

std::optional<MapFeatureTarget> nearestFeatureTarget(const QList<MapFeatureTarget>& targets, GeoPoint point,
                                                     double zoom)
{
    // Written as a negation so that a NaN zoom is refused too.
    if (!(zoom >= 3) || targets.isEmpty())
        return std::nullopt;
    // Zoom 3 gives 150 / 81, about 1.85 degrees; zoom 10 gives 0.015.
    const double radius = 150 / std::pow(zoom, 4);
    const MapFeatureTarget* nearest = nullptr;
    double nearestDistance = radius;
    for (const MapFeatureTarget& target : targets) {
        const double distance = std::hypot(target.position.lon - point.lon, target.position.lat - point.lat);
        if (distance < nearestDistance) {
            nearest = &target;
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return std::nullopt;
    return *nearest;
}
