#include "core/ui/navigation/view_models/zoom_to_user_action.h"

#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/navigation/view_models/navigation_services.h"

#include <QPointer>

double ZoomToUserAction::targetZoom(std::optional<double> zoom)
{
    return zoom && *zoom > kMinZoom ? *zoom : kMinZoom;
}

QCoro::Task<ZoomToUserAction::Effect> ZoomToUserAction::run(MapViewModel& map, OwnLocationFeed& location, Hooks hooks)
{
    QPointer<MapViewModel> alive(&map);
    MapSurface* surface = map.surface();
    if (!surface)
        co_return Effect::noMap;
    std::optional<double> zoom = co_await surface->getZoom();
    if (!alive)
        co_return Effect::noMap;
    if (!zoom)
        zoom = map.particleCameraState().zoom();
    const double target = targetZoom(zoom);

    std::optional<OwnPositionFix> own = location.lastPosition();
    if (!own) {
        if (location.instrumentPositionActive())
            co_return Effect::waitingForInstrument;
        const bool granted = co_await location.ensureLocationPermission();
        if (!granted) {
            if (hooks.stillShown() && hooks.confirmOpenSettings) {
                const bool open = co_await hooks.confirmOpenSettings();
                if (open && hooks.openLocationSettings)
                    hooks.openLocationSettings();
            }
            co_return Effect::permissionDenied;
        }
        own = co_await location.currentPosition();
        if (!alive)
            co_return Effect::noMap;
        if (!own)
            co_return Effect::noPosition;
    }
    map.onUserLocationUpdated(own->position, MainNavigationViewModel::markerHeading(own->heading));
    co_await map.zoomToLngLat(own->position, target, kFlyMs);
    co_return Effect::flew;
}
