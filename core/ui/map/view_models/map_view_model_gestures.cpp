// MapViewModel: clicks and long presses on the map. A click resolves, in this order, a marked
// point, a route, a vessel; a long press marks a point or, while a route is built, adds a
// waypoint. Each reads the state anew after every await: a second gesture may start before the
// first has finished.
#include "core/ui/map/view_models/map_view_model.h"

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/utils/async/await_started.h"

#include <QPointer>

#include <algorithm>
#include <exception>

// Any mode other than none counts as building. A tap then ends the route, while a long press adds
// a waypoint only in the modes it lists by name.
bool MapViewModel::_isBuildingRoute() const
{
    return _services.routes.buildMode() != BuildMode::none;
}

// Asks the page first because its answer is the zoom at this moment. When the page gives none, the
// zoom of the last camera report is used, and before any report the zoom held by the particle
// camera state.
QCoro::Task<double> MapViewModel::_gestureZoom(MapSurface* surface)
{
    QPointer<MapViewModel> self(this);
    auto asking = surface->getZoom();
    const std::optional<double> pageZoom = co_await Async::awaitStarted(asking);
    if (pageZoom)
        co_return *pageZoom;
    // The 0 is never used as a zoom: both gesture handlers check their own guard right after this
    // await and stop.
    if (!self)
        co_return 0.0;
    co_return _cameraZoom.value_or(_particleCameraState->zoom());
}

QCoro::Task<> MapViewModel::handleMapTapAt(GeoPoint point)
{
    // Locals at function scope, tasks made before they are awaited, no co_return from an inner
    // scope with locals: g++ 12 mishandles those in coroutines.
    MapSurface* const surface = _surface;
    QPointer<MapViewModel> self(this);
    AnnotationViewModel& annotations = _services.annotations;
    RouteViewModel& routes = _services.routes;
    // This refers into the object itself, so after an await it may be used only once self has been
    // checked.
    const Callbacks& callbacks = _callbacks;
    double zoom = 0;
    std::optional<MapAnnotation> pointHit;
    std::optional<QString> routeId;
    std::optional<MapRoute> routeHit;
    std::optional<MapFeatureTarget> vesselHit;
    QCoro::Task<double> zooming;
    QCoro::Task<std::optional<QString>> querying;
    QCoro::Task<> flying;

    if (!surface)
        co_return;
    if (_isBuildingRoute()) {
        // While a route is being built, a tap anywhere ends it and selects nothing, even if it
        // lands on a point or a vessel.
        finishRouteAndZoom();
        co_return;
    }
    // Done before the first await, so the panel closes and the old route is deselected without
    // waiting for the page to answer.
    _openPanel.reset();
    routes.clearSelection();
    emit changed();

    zooming = _gestureZoom(surface);
    zoom = co_await Async::awaitStarted(zooming);
    if (!self)
        co_return;

    pointHit = annotations.findNearestAnnotation(point, zoom);
    if (pointHit) {
        if (callbacks.featureSelectionCleared)
            callbacks.featureSelectionCleared();
        annotations.selectAndShowSheet(*pointHit);
        // The flight goes to the stored position of the point, not to the tapped one. The larger
        // of the two zooms is taken, so a tap can bring the map closer but never moves it out.
        flying = zoomToLngLat(pointHit->point, std::max(zoom, kGestureMinZoom), kGestureFlyMs);
        co_await Async::awaitStarted(flying);
        co_return;
    }

    // The tap missed every point, so an open point sheet goes away before the slower route query
    // starts.
    if (annotations.selectedAnnotation() || annotations.showSheet())
        annotations.dismissSheetAnimated();
    if (_surface != surface)
        co_return; // the page went while the zoom was asked for
    // Only the page can tell which route lies under the tap; points and vessels are looked up in
    // lists held on this side.
    querying = surface->queryRouteAt(point);
    routeId = co_await Async::awaitStarted(querying);
    if (!self)
        co_return;
    if (routeId)
        routeHit = routes.route(*routeId); // an id the table does not know is no route
    if (routeHit) {
        if (callbacks.featureSelectionCleared)
            callbacks.featureSelectionCleared();
        routes.selectRouteAndShowDetails(*routeHit);
        // Detached, so this handler can end while the framing runs. zoomToRoute takes its own copy
        // of the route and reads the surface anew, so it ends quietly if none is bound by then.
        _detach(zoomToRoute(*routeHit), "Framing a tapped route");
        co_return;
    }

    vesselHit = nearestFeatureTarget(_featureTargets, point, zoom);
    // Runs before the hit is tested, so a tap on an empty spot also drops the selected vessel.
    if (callbacks.featureSelectionCleared)
        callbacks.featureSelectionCleared();
    if (!vesselHit)
        co_return;
    if (callbacks.featureSelected)
        callbacks.featureSelected(vesselHit->layerId, vesselHit->id);
    flying = zoomToLngLat(vesselHit->position, std::max(zoom, kGestureMinZoom), kGestureFlyMs);
    co_await Async::awaitStarted(flying);
}

QCoro::Task<> MapViewModel::handleMapLongPressAt(GeoPoint point)
{
    MapSurface* const surface = _surface;
    QPointer<MapViewModel> self(this);
    AnnotationViewModel& annotations = _services.annotations;
    RouteViewModel& routes = _services.routes;
    double zoom = 0;
    QString defaultTitle;
    MapAnnotation marked;
    QCoro::Task<double> zooming;
    QCoro::Task<> flying;

    if (!surface)
        co_return;
    const BuildMode mode = routes.buildMode();
    if (mode == BuildMode::newRoute || mode == BuildMode::extendFront || mode == BuildMode::extendBack) {
        // The waypoint is added before the camera moves, so it stays in the route even if the pan
        // fails.
        routes.addWaypointAtCoordinates(point);
        flying = panToLngLat(point);
        co_await Async::awaitStarted(flying);
        co_return;
    }

    // A long press closes only the layer picker and leaves other panels open, unlike a tap, which
    // closes whichever is open.
    if (_openPanel == OpenMapPanel::layerPicker)
        _openPanel.reset();
    routes.clearSelection();
    emit changed();

    zooming = _gestureZoom(surface);
    zoom = co_await Async::awaitStarted(zooming);
    if (!self)
        co_return;

    // Read after the await, and nothing suspends between here and the creation of the point, so no
    // other gesture can slip in and use the same number. Without a title callback, number 4 gives
    // "Point #4".
    const int number = annotations.nextPointNumber();
    defaultTitle = _callbacks.defaultPointTitle ? _callbacks.defaultPointTitle(number)
                                                : QStringLiteral("Point #%1").arg(number);
    marked = annotations.getOrCreateAnnotationAtPoint(point, {.defaultTitle = defaultTitle, .zoom = zoom});
    annotations.selectAndShowSheet(marked);
    // Flies to the position of the returned point, which need not be exactly where the press was.
    flying = zoomToLngLat(marked.point, std::max(zoom, kGestureMinZoom), kGestureFlyMs);
    co_await Async::awaitStarted(flying);
}

void MapViewModel::finishRouteAndZoom()
{
    RouteViewModel& routes = _services.routes;
    std::optional<QString> onlyPoint;
    // The id is copied before finishRoute ends the building state. It is kept only for a route of
    // exactly one waypoint, which may leave no selected route to frame.
    if (const std::optional<MapRoute> building = routes.buildingRoute(); building && building->waypointIds.size() == 1)
        onlyPoint = building->waypointIds.first();
    routes.finishRoute();
    if (const std::optional<MapRoute> selected = routes.selectedRoute()) {
        _detach(zoomToRoute(*selected), "Framing the finished route");
    } else if (onlyPoint) {
        // The point is looked up again by id; if the store no longer has it, the camera stays
        // where it is.
        if (const std::optional<MapAnnotation> start = _services.annotations.annotation(*onlyPoint))
            _detach(panToLngLat(start->point, kSinglePointPanMs), "Back to the route's one point");
    }
}

QCoro::Task<> MapViewModel::zoomToRoute(MapRoute route)
{
    MapSurface* const surface = _surface;
    QPointer<MapViewModel> self(this);
    TimerSource& timers = _services.timers;
    std::vector<GeoPoint> points;
    std::exception_ptr failure;
    QCoro::Task<> fitting;

    if (!surface)
        co_return;
    // Waypoints whose point is no longer in the store are skipped, and a route with none left
    // moves nothing.
    for (const QString& id : route.waypointIds)
        if (const std::optional<MapAnnotation> waypoint = _services.annotations.annotation(id))
            points.push_back(waypoint->point);
    if (points.empty())
        co_return;
    const auto [west, east] = std::minmax_element(points.begin(), points.end(),
                                                  [](GeoPoint a, GeoPoint b) { return a.lon < b.lon; });
    const auto [south, north] = std::minmax_element(points.begin(), points.end(),
                                                    [](GeoPoint a, GeoPoint b) { return a.lat < b.lat; });
    // Each side comes from a different point if need be: (lon 10, lat 54), (12, 55) and (11, 53)
    // give west 10, south 53, east 12, north 55.
    const GeoBox bounds{.west = west->lon, .south = south->lat, .east = east->lon, .north = north->lat};

    // Without this hold, the camera reports of the framing would look like the user moving the
    // map, and onDesktopCameraChanged would clear the route that is being shown.
    _beginProgrammaticMove();
    fitting = surface->fitBounds(bounds, MapSurface::kFitBoundsDurationMs);
    try {
        co_await Async::awaitStarted(fitting);
    } catch (...) {
        // Kept rather than thrown on, so the hold taken above is released on this path too.
        failure = std::current_exception();
    }
    // The hold lasts a little longer than the fit call, after a failure as well, so that late
    // camera reports still count as this object's own move.
    fitting = timers.sleep(kFitGuardExtra);
    co_await Async::awaitStarted(fitting);
    if (self)
        self->_endProgrammaticMove();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> MapViewModel::_deepLinkZoom(GeoPoint point)
{
    QPointer<MapViewModel> self(this);
    TimerSource& timers = _services.timers;
    QCoro::Task<> flying = timers.sleep(kDeepLinkDelay);
    co_await Async::awaitStarted(flying);
    // The object may have gone during the delay, and the flight is started through a member call.
    if (!self)
        co_return;
    flying = zoomToLngLat(point, kDeepLinkZoom);
    co_await Async::awaitStarted(flying);
}

// Before the initial view this replaces any action already waiting, so the last request wins;
// afterwards the framing starts at once.
void MapViewModel::showImportedRoute(const MapRoute& route)
{
    // Not a coroutine lambda: zoomToRoute keeps its own copy of the route, so the action's
    // closure may go before the framing ends.
    runWhenMapReady([this, route] { return zoomToRoute(route); });
}

void MapViewModel::handleDeepLink(const QString& title, GeoPoint point)
{
    AnnotationViewModel& annotations = _services.annotations;
    // The point is marked and its sheet opened immediately, even if the map is not ready; only the
    // flight waits for it.
    const MapAnnotation marked = annotations.getOrCreateAnnotationAtPoint(point, {.title = title});
    annotations.selectAndShowSheet(marked);
    // A member coroutine, not a capturing coroutine lambda: the action's closure may be gone
    // before the flight ends.
    runWhenMapReady([this, point]() { return _deepLinkZoom(point); });
}
