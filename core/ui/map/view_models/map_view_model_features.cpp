// MapViewModel: the GeoJSON sources of the map page. Points and routes follow their view models;
// the track, the course and navigation lines and the vessels are pushed by the main navigation
// screen. Nothing is written before the page is ready or while no surface is bound.
#include "core/ui/map/view_models/map_view_model.h"

#include "core/ui/map/page/map_layer_ids.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/map_style_helper.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/next_turn.h"
#include "core/utils/log_categories.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace {

// The page's source ids, shared with the page through its boot object.
QString sourceId(std::string_view id)
{
    return QString::fromLatin1(id.data(), qsizetype(id.size()));
}

const QString kAnnotationSource = sourceId(MapLayerIds::kAnnotationSource);
const QString kRouteSource = sourceId(MapLayerIds::kRouteSource);
const QString kRouteBuilderSource = sourceId(MapLayerIds::kRouteBuilderSource);
const QString kBreadcrumbSource = sourceId(MapLayerIds::kBreadcrumbSource);
const QString kCourseSource = sourceId(MapLayerIds::kCourseSource);
const QString kNavigationSource = sourceId(MapLayerIds::kNavigationSource);
const QString kAisSource = sourceId(MapLayerIds::kAisSource);

} // namespace

// ---- pushed from outside ----

QCoro::Task<> MapViewModel::pushBreadcrumbs(std::vector<std::vector<GeoPoint>> segments)
{
    if (!_canWriteSources())
        co_return;
    // A long track is written as ready JSON text rather than built as a JSON value.
    auto write = _surface->setSourceDataText(kBreadcrumbSource, MapStyleHelper::breadcrumbGeoJsonText(segments));
    co_await Async::awaitStarted(write);
}

QCoro::Task<> MapViewModel::pushCourseLine(std::optional<std::vector<GeoPoint>> coordinates)
{
    if (!_canWriteSources())
        co_return;
    auto write = _surface->setSourceData(kCourseSource, MapStyleHelper::courseLineGeoJson(coordinates));
    co_await Async::awaitStarted(write);
}

QCoro::Task<> MapViewModel::pushNavigationLine(std::optional<nlohmann::ordered_json> feature)
{
    if (!_canWriteSources())
        co_return;
    auto write = _surface->setSourceData(kNavigationSource, MapStyleHelper::navigationLineGeoJson(feature));
    co_await Async::awaitStarted(write);
}

QCoro::Task<> MapViewModel::pushAisVessels(std::vector<AisMapVessel> vessels, std::optional<qint64> selectedMmsi)
{
    if (!_canWriteSources())
        co_return;
    auto write = _surface->setSourceDataText(kAisSource, MapStyleHelper::aisGeoJsonText(vessels, selectedMmsi));
    co_await Async::awaitStarted(write);
}

// ---- points and routes ----

void MapViewModel::_onAnnotationsChanged()
{
    // A moved or deleted point changes the route legs too.
    _scheduleMarksWrite(true);
    emit changed();
}

void MapViewModel::_onRoutesChanged()
{
    if (!_canWriteSources())
        return;
    RouteViewModel& routes = _services.routes;
    // While building, camera moves only change the builder line, which follows them itself;
    // every other change of the builder (a waypoint added) drops the camera position first.
    if (!(routes.isBuilding() && routes.cameraLat())) {
        if (_isBuildingRoute() && _cameraCenter)
            routes.onCameraMove(false, *_cameraCenter);
        _scheduleMarksWrite(false);
        _updateBuilderLine();
    }
    emit changed();
}

void MapViewModel::_writeMarksNow()
{
    _pointsWritePending = false;
    _routesWritePending = false;
    if (!_canWriteSources())
        return;
    _detach(_surface->setSourceDataText(kAnnotationSource, _annotationsGeoJsonText()), "Marked points on the map");
    _updateRouteLayers();
}

std::string MapViewModel::_annotationsGeoJsonText()
{
    const AnnotationViewModel& annotations = _services.annotations;
    const std::optional<MapAnnotation>& selected = annotations.selectedAnnotation();
    const AnnotationTable table = annotations.annotations();
    if (table.size() > kMaxDrawnPoints && !_toldPointsNotDrawn) {
        _toldPointsNotDrawn = true;
        qCWarning(lcMap).noquote() << "The store holds" << table.size() << "marked points; the first" << kMaxDrawnPoints
                                   << "are drawn";
    }
    return MapStyleHelper::annotationGeoJsonText(table, selected ? std::optional(selected->id) : std::nullopt,
                                                 kMaxDrawnPoints);
}

void MapViewModel::_updateRouteLayers()
{
    if (!_canWriteSources())
        return;
    _detach(_surface->setSourceData(kRouteSource, _services.routes.buildRoutesGeoJson()), "Routes on the map");
    _updateBuilderLine();
}

void MapViewModel::_scheduleMarksWrite(bool points)
{
    if (!_canWriteSources())
        return;
    _pointsWritePending = _pointsWritePending || points;
    _routesWritePending = true;
    if (_marksFlushScheduled)
        return;
    _marksFlushScheduled = true;
    _detach(_flushMarks(), "Marked points and routes on the map");
}

QCoro::Task<> MapViewModel::_flushMarks()
{
    // Locals at function scope and no co_return inside the loop (see _flushBuilderLineUpdates).
    QPointer<MapViewModel> self(this);
    QCoro::Task<> pointsWrite;
    QCoro::Task<> routesWrite;
    bool writePoints = false;
    bool writeRoutes = false;

    // Every change of this turn (a batch of pulled points, an import) goes out in one write.
    Async::NextTurn turn;
    co_await turn;
    while (self && _canWriteSources() && (_pointsWritePending || _routesWritePending)) {
        writePoints = std::exchange(_pointsWritePending, false);
        writeRoutes = std::exchange(_routesWritePending, false);
        if (writePoints)
            pointsWrite = _surface->setSourceDataText(kAnnotationSource, _annotationsGeoJsonText());
        if (writeRoutes)
            routesWrite = _surface->setSourceData(kRouteSource, _services.routes.buildRoutesGeoJson());
        // One write of each in flight: changes made meanwhile go out together after it.
        try {
            if (writePoints)
                co_await Async::awaitStarted(pointsWrite);
            if (self && writeRoutes)
                co_await Async::awaitStarted(routesWrite);
        } catch (...) {
            // A lost write is made good by the next change; log it as a detached write would.
            qCWarning(lcMap) << "Marked points and routes on the map: a write failed";
        }
    }
    if (self)
        _marksFlushScheduled = false;
}

// ---- the route-builder line ----

void MapViewModel::_updateBuilderLine()
{
    if (!_canWriteSources())
        return;
    // Camera reports come far faster than the page takes a source: one write at a time, and the
    // line of the latest position when it is done.
    if (_builderLineFlushInFlight) {
        _builderLinePending = true;
        return;
    }
    _detach(_flushBuilderLineUpdates(), "Route-builder line");
}

QCoro::Task<> MapViewModel::_flushBuilderLineUpdates()
{
    // Locals at function scope and no co_return inside the loop (g++ 12 destroys loop-scoped
    // locals twice when a coroutine returns from within their scope).
    QPointer<MapViewModel> self(this);
    std::exception_ptr buildFailure;
    nlohmann::ordered_json line;
    QCoro::Task<> write;
    bool gone = false;

    _builderLineFlushInFlight = true;
    while (true) {
        _builderLinePending = false;
        if (!_canWriteSources())
            break;
        try {
            line = _services.routes.buildBuilderLineGeoJson().value_or(MapStyleHelper::emptyFeatureCollection());
        } catch (...) {
            buildFailure = std::current_exception();
            break;
        }
        write = _surface->setSourceData(kRouteBuilderSource, line);
        try {
            co_await Async::awaitStarted(write);
        } catch (...) {
            // A lost write is made good by the next one; the line is redrawn on every move.
        }
        if (!self) {
            gone = true;
            break;
        }
        if (!_builderLinePending)
            break;
    }
    if (gone)
        co_return;
    _builderLineFlushInFlight = false;
    if (buildFailure) {
        if (_builderLinePending)
            _updateBuilderLine();
        std::rethrow_exception(buildFailure);
    }
}
