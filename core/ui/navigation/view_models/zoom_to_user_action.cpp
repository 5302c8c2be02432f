#include "core/ui/navigation/view_models/zoom_to_user_action.h"

#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/navigation/view_models/navigation_services.h"

#include "core/utils/log_categories.h"

#include <QPointer>

namespace {

// The location dialog (while the button is still shown), and the settings when asked for.
QCoro::Task<> explain(ZoomToUserAction::Hooks& hooks)
{
    if (!hooks.stillShown() || !hooks.confirmOpenSettings)
        co_return;
    const bool open = co_await hooks.confirmOpenSettings();
    if (open && hooks.openLocationSettings)
        hooks.openLocationSettings();
}

} // namespace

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
        if (location.instrumentPositionActive()) {
            qCInfo(lcShell) << "Zoom to own position: waiting for the instruments' first position";
            co_return Effect::waitingForInstrument;
        }
        const bool granted = co_await location.ensureLocationPermission();
        if (!granted) {
            qCInfo(lcShell) << "Zoom to own position: location access refused";
            co_await explain(hooks);
            co_return Effect::permissionDenied;
        }
        own = co_await location.currentPosition();
        if (!alive)
            co_return Effect::noMap;
        if (!own) {
            // Allowed, yet nothing answers (no position source on this machine): the user
            // learns why the button did nothing.
            qCInfo(lcShell) << "Zoom to own position: no position available";
            co_await explain(hooks);
            co_return Effect::noPosition;
        }
    }
    map.onUserLocationUpdated(own->position, MainNavigationViewModel::markerHeading(own->heading));
    co_await map.zoomToLngLat(own->position, target, kFlyMs);
    co_return Effect::flew;
}
