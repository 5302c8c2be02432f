// MapViewModel: camera and pointer reports, the hand-over to the crosshair readout, the guard
// that tells this object's own camera moves from the user's, the initial view and the own
// position.
#include "core/ui/map/view_models/map_view_model.h"

#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/clock.h"

#include <QPointer>

#include <cmath>
#include <exception>

// ---- camera and pointer ----

void MapViewModel::onDesktopCameraChanged(const MapCameraReport& report)
{
    _cameraCenter = report.center;
    _cameraZoom = report.zoom;
    _cameraOverLand = report.overLand;
    _mapIdle = false;
    _particleCameraState->update(report.center, report.zoom, report.bearing, report.pitch);
    _particleCameraState->updateBounds(report.southWest, report.northEast);

    // The user moved the map away from a route on show; this object's own moves do not count.
    RouteViewModel& routes = _services.routes;
    if (_programmaticMoveDepth < 1 && routes.showRouteDetails())
        routes.clearSelection();
    if (_isBuildingRoute()) {
        // While the pointer hovers, it (not the centre) is the end of the builder line.
        if (!_isHovering)
            routes.onCameraMove(_shouldNotifyLiveMeasurementUi(), report.center);
        _updateBuilderLine();
    }

    // While this object tilts the map, the page's intermediate pitches are not the target.
    if (!_pitchAnimating) {
        const double change = std::abs(_pitch - report.pitch);
        _pitch = report.pitch;
        if (change > 0.5)
            emit changed();
    }
    if (!_isHovering)
        _triggerReticleUpdate();
}

void MapViewModel::onDesktopHover(QPointF screenPoint, GeoPoint point, bool overLand)
{
    _isHovering = true;
    _hoverPoint = point;
    _hoverOverLand = overLand;
    _services.reticle.cursorOffset().set(screenPoint);
    if (_isBuildingRoute()) {
        _services.routes.onCameraMove(_shouldNotifyLiveMeasurementUi(), point);
        _updateBuilderLine();
    }
    if (_cameraZoom)
        _triggerReticleUpdate();
}

void MapViewModel::onDesktopHoverEnded()
{
    // The readout keeps the pointer's last point until the next camera report.
    if (!_isHovering)
        return;
    _isHovering = false;
    _hoverPoint.reset();
    _hoverOverLand = false;
}

void MapViewModel::onDesktopOverlayHover(QPointF offset)
{
    _services.reticle.cursorOffset().set(offset);
    if (_surface)
        _detach(_surface->hoverAtScreen(offset.x(), offset.y()), "Hover over a map overlay");
}

void MapViewModel::onDesktopMapIdle()
{
    _onMapBecameIdle();
}

void MapViewModel::_onMapBecameIdle()
{
    _mapIdle = true;
    if (_services.inFlightTileCount.value() == 0)
        _tryInitialView();
}

void MapViewModel::_triggerReticleUpdate()
{
    if (!_cameraZoom)
        return;
    const std::optional<GeoPoint> point = _isHovering ? _hoverPoint : _cameraCenter;
    if (!point)
        return;
    _services.reticle.onCameraMoveAt({.dataType = _selectedDataType,
                                      .instrument = _selectedInstrument,
                                      .dataUrl = _reticleDataUrl,
                                      .demUrlTemplate = demUrlTemplate(),
                                      .overLand = _isHovering ? _hoverOverLand : _cameraOverLand,
                                      .point = *point,
                                      .zoom = *_cameraZoom});
}

bool MapViewModel::_shouldNotifyLiveMeasurementUi()
{
    const qint64 now = _services.clock.nowMillis();
    if (_lastLiveMeasurementNotifyMs && now - *_lastLiveMeasurementNotifyMs < kLiveMeasurementInterval.count())
        return false;
    _lastLiveMeasurementNotifyMs = now;
    return true;
}

// ---- camera moves of this object ----

void MapViewModel::_beginProgrammaticMove()
{
    ++_programmaticMoveDepth;
}

void MapViewModel::_endProgrammaticMove()
{
    if (_programmaticMoveDepth <= 0)
        return;
    --_programmaticMoveDepth;
    // The builder line follows the centre again where the move left it.
    if (_programmaticMoveDepth == 0 && _isBuildingRoute() && _cameraCenter) {
        _services.routes.onCameraMove(false, *_cameraCenter);
        _updateBuilderLine();
    }
}

QCoro::Task<> MapViewModel::_flyToGuarded(GeoPoint target, std::optional<double> zoom, int durationMs)
{
    MapSurface* const surface = _surface;
    if (!surface)
        co_return;
    QPointer<MapViewModel> self(this);
    TimerSource& timers = _services.timers;
    QCoro::Task<> step;
    std::exception_ptr failure;
    _beginProgrammaticMove();
    step = surface->flyTo(target, zoom, durationMs);
    try {
        co_await Async::awaitStarted(step);
    } catch (...) {
        failure = std::current_exception();
    }
    // The camera reports of the flight arrive until it has settled, also after a failed call
    // (the page may have started moving).
    step = timers.sleep(std::chrono::milliseconds(durationMs) + kFlyGuardExtra);
    co_await Async::awaitStarted(step);
    if (self)
        self->_endProgrammaticMove();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> MapViewModel::zoomToLngLat(GeoPoint point, double zoom, int durationMs)
{
    return _flyToGuarded(point, zoom, durationMs);
}

QCoro::Task<> MapViewModel::panToLngLat(GeoPoint point, int durationMs)
{
    return _flyToGuarded(point, std::nullopt, durationMs);
}

// ---- the initial view ----

void MapViewModel::_tryInitialView()
{
    _detach(_tryInitialViewAnimations(), "Initial map view");
}

QCoro::Task<> MapViewModel::_tryInitialViewAnimations()
{
    if (!_isMapInitialized || _initialViewDone || _services.disclaimer.showDisclaimer())
        co_return;
    _initialViewDone = true;
    AsyncAction action = _pendingInitialViewAction ? std::move(_pendingInitialViewAction)
                                                   : _callbacks.defaultInitialViewAction;
    _pendingInitialViewAction = {};
    if (_programmaticMoveDepth < 1)
        _beginProgrammaticMove();

    QPointer<MapViewModel> self(this);
    std::exception_ptr failure;
    QCoro::Task<> running;
    try {
        if (action) {
            running = action();
            co_await Async::awaitStarted(running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Releases the hold of construction or runWhenMapReady, also when the action failed.
    if (self)
        self->_endProgrammaticMove();
    if (failure)
        std::rethrow_exception(failure);
}

void MapViewModel::runWhenMapReady(AsyncAction action)
{
    if (_initialViewDone) {
        if (action)
            _detach(action(), "Map action");
        return;
    }
    _pendingInitialViewAction = std::move(action);
    if (_programmaticMoveDepth < 1)
        _beginProgrammaticMove();
}

void MapViewModel::markInitialZoomDone()
{
    _initialViewDone = true;
}

void MapViewModel::deferInitialZoom()
{
    _initialViewDone = false;
}

// ---- own position ----

namespace {

// The marker turns only to a real heading.
std::optional<double> markerHeading(const std::optional<double>& heading)
{
    if (heading && std::isfinite(*heading) && *heading >= 0)
        return heading;
    return std::nullopt;
}

} // namespace

void MapViewModel::onUserLocationUpdated(GeoPoint position, std::optional<double> headingDeg)
{
    _userPosition = position;
    _userHeading = headingDeg;
    if (_surface)
        _detach(_surface->setUserLocation(position, markerHeading(headingDeg)), "Own-position marker");
}

void MapViewModel::flushUserLocation()
{
    if (_userPosition && _surface)
        _detach(_surface->setUserLocation(*_userPosition, markerHeading(_userHeading)), "Own-position marker");
}
