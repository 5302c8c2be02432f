/*
 * Keeps routes as shared objects in an ordered table; the builder and the selection can point at
 * those same objects, so an edit through one shows in the others. A route holds point ids only,
 * and positions are looked up in the annotation view model whenever a length or line is needed.
 * Building runs from beginFromAnnotation through onCameraMove and addWaypointAtCoordinates to
 * finishRoute. An edit of the table is written whole and then signalled with changed; a GPX import
 * instead writes first and enters the table afterwards.
 */
#include "core/ui/marks/view_models/route_view_model.h"

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/map_style_helper.h"
#include "core/ui/marks/view_models/route_distance_format.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace {

using Json = nlohmann::ordered_json;

// Replaces the first occurrence; answers whether there was one.
bool replaceFirst(QStringList& ids, const QString& from, const QString& to)
{
    // A route that visits the same point twice keeps its second occurrence of the old id.
    const qsizetype at = ids.indexOf(from);
    if (at < 0)
        return false;
    ids[at] = to;
    return true;
}

} // namespace

RouteViewModel::RouteViewModel(AnnotationViewModel& annotations, std::function<QString(int)> defaultPointTitle,
                               const SettingsViewModel& settings, PreferenceStore& store, const Clock& clock,
                               QObject* parent)
    : QObject(parent)
    , _annotations(annotations)
    , _defaultPointTitle(std::move(defaultPointTitle))
    , _settings(settings)
    , _clock(clock)
    , _service(store)
{
    RouteService::Loaded loaded = _service.load();
    for (MapRoute& route : loaded.routes) {
        // The id is copied before the route is moved from, because put needs both.
        const QString id = route.id;
        _table.put(id, std::make_shared<MapRoute>(std::move(route)));
    }
    // Nobody can be connected to the signal during construction, so it is queued to reach
    // listeners that connect before the event loop runs again.
    if (loaded.present)
        QMetaObject::invokeMethod(this, &RouteViewModel::changed, Qt::QueuedConnection);
}

RouteViewModel::~RouteViewModel() = default;

RouteTable RouteViewModel::routes() const
{
    // Copies the routes themselves, not the pointers, so a caller cannot alter the stored objects
    // through the result.
    RouteTable out;
    for (const auto& [id, route] : _table)
        out.put(id, *route);
    return out;
}

std::optional<MapRoute> RouteViewModel::route(const QString& id) const
{
    if (const RoutePtr* found = _table.find(id))
        return **found;
    return std::nullopt;
}

std::optional<MapRoute> RouteViewModel::buildingRoute() const
{
    return _building ? std::optional<MapRoute>(*_building) : std::nullopt;
}

std::optional<MapRoute> RouteViewModel::selectedRoute() const
{
    return _selected ? std::optional<MapRoute>(*_selected) : std::nullopt;
}

std::optional<QString> RouteViewModel::activeEndId() const
{
    if (!_building || _building->waypointIds.isEmpty())
        return std::nullopt;
    return _buildMode == BuildMode::extendFront ? _building->waypointIds.first() : _building->waypointIds.last();
}

QString RouteViewModel::_newRouteId(const QString& prefix)
{
    // The time in milliseconds, made unique: routes made within one millisecond (a GPX file with
    // several routes) take the following numbers.
    qint64 number = std::max(_clock.nowMillis(), _lastIdNumber + 1);
    // The last number starts at 0 in each run, so ids loaded from the store are checked here.
    while (_table.contains(prefix + QString::number(number)))
        ++number;
    _lastIdNumber = number;
    return prefix + QString::number(number);
}

std::optional<GeoPoint> RouteViewModel::_positionOf(const QString& pointId) const
{
    if (std::optional<MapAnnotation> point = _annotations.annotation(pointId))
        return point->point;
    return std::nullopt;
}

void RouteViewModel::beginFromAnnotation(const MapAnnotation& point)
{
    RoutePtr owner;
    // The first route in table order that contains the point decides alone: a point inside that
    // route starts a measurement even if it is the end of a later one.
    for (const auto& [id, route] : _table) {
        if (route->waypointIds.contains(point.id)) {
            owner = route;
            break;
        }
    }
    if (owner && (owner->waypointIds.first() == point.id || owner->waypointIds.last() == point.id)) {
        // Shares the table's object instead of copying it, so added points show there at once.
        // updateWaypointId relies on this identity to avoid replacing an id twice.
        _building = owner;
        // When the first and last ids are the same, the front wins.
        _buildMode = owner->waypointIds.first() == point.id ? BuildMode::extendFront : BuildMode::extendBack;
        _selected.reset();
        _showRouteDetails = false;
    } else if (!owner) {
        _building = std::make_shared<MapRoute>(MapRoute{_newRouteId(MapRoute::kRoutePrefix), {point.id}});
        _buildMode = BuildMode::newRoute;
    } else {
        _building = std::make_shared<MapRoute>(MapRoute{_newRouteId(MapRoute::kMeasurePrefix), {point.id}});
        _buildMode = BuildMode::measureOnly;
    }
    // The old distance and camera position belong to the previous growing end, so they stay empty
    // until the next onCameraMove.
    _liveDistanceMeters.reset();
    _cameraLat.reset();
    _cameraLng.reset();
    emit changed();
}

void RouteViewModel::addWaypointAtCoordinates(GeoPoint position)
{
    if (!_building)
        return;
    const QString title = _defaultPointTitle
                              ? _defaultPointTitle(_annotations.nextPointNumber())
                              : QStringLiteral("Point #") + QString::number(_annotations.nextPointNumber());
    const MapAnnotation point = _annotations.getOrCreateAnnotationAtPoint(position, {.defaultTitle = title});
    // Measuring and new routes grow at the back like extendBack. The change stays in memory;
    // finishRoute is what writes it.
    if (_buildMode == BuildMode::extendFront)
        _building->waypointIds.prepend(point.id);
    else
        _building->waypointIds.append(point.id);
    // The growing end has moved to the new point, so the live distance and the builder line vanish
    // until the camera position is reported again.
    _liveDistanceMeters.reset();
    _cameraLat.reset();
    _cameraLng.reset();
    emit changed();
}

void RouteViewModel::onCameraMove(bool notify, GeoPoint position)
{
    if (!_building)
        return;
    _cameraLat = position.lat;
    _cameraLng = position.lon;
    // If the end has no point, the camera position is still recorded but the live distance keeps
    // its previous value.
    if (const std::optional<QString> end = activeEndId()) {
        if (const std::optional<GeoPoint> from = _positionOf(*end))
            _liveDistanceMeters = Geo::distanceM(*from, position);
    }
    if (notify)
        emit changed();
}

void RouteViewModel::finishRoute()
{
    if (!_building)
        return;
    // The builder state is taken out and cleared before other objects are called, so code reached
    // from here already finds building over. The mode is saved first because the branches below
    // need it.
    const RoutePtr route = std::move(_building);
    _building.reset();
    const BuildMode mode = _buildMode;
    _liveDistanceMeters.reset();
    _buildMode = BuildMode::none;

    if (mode == BuildMode::measureOnly || route->waypointIds.size() < 2) {
        if (!route->waypointIds.isEmpty()) {
            // The start is the end that did not grow: measuring A, B, C reopens A, while a route
            // extended at the front started from its other end as far as this branch is concerned.
            const QString startId = mode == BuildMode::extendFront ? route->waypointIds.last()
                                                                   : route->waypointIds.first();
            if (std::optional<MapAnnotation> start = _annotations.annotation(startId))
                _annotations.selectAndShowSheet(*start);
        }
    } else {
        // An extended route is already in the table under this id; a new one enters it here. It
        // must be there before _saveRoutes, which writes the table and looks up the ids to
        // announce.
        _table.put(route->id, route);
        _saveRoutes({route->id});
        _selected = route;
        _showRouteDetails = true;
    }
    emit changed();
}

void RouteViewModel::importRoute(const std::vector<MapAnnotation>& points)
{
    if (points.size() < 2)
        return;
    auto route = std::make_shared<MapRoute>();
    route->id = _newRouteId(MapRoute::kRoutePrefix);
    for (const MapAnnotation& point : points)
        route->waypointIds << point.id;
    _table.put(route->id, route);
    _saveRoutes({route->id});
    _selected = route;
    _showRouteDetails = true;
    emit changed();
}

Outcome<std::vector<MapRoute>> RouteViewModel::storeImportedRoutes(const std::vector<QStringList>& waypointIds)
{
    std::vector<MapRoute> imported;
    for (const QStringList& ids : waypointIds) {
        // Shorter lists are dropped, so the result need not line up with the input. Each id is
        // reserved through _lastIdNumber, which keeps routes of one import distinct although none
        // is in the table yet.
        if (ids.size() >= 2)
            imported.push_back(MapRoute{_newRouteId(MapRoute::kRoutePrefix), ids});
    }
    if (imported.empty())
        return imported;
    std::vector<MapRoute> all;
    all.reserve(std::size_t(_table.size()) + imported.size());
    for (const auto& [id, route] : _table)
        all.push_back(*route);
    // The imported routes follow the stored ones, the same order the table has once
    // adoptImportedRoutes has run.
    all.insert(all.end(), imported.begin(), imported.end());
    // On failure the table is unchanged and the caller gets the error. After success,
    // adoptImportedRoutes must come before any other save, since _saveRoutes writes only what the
    // table holds.
    if (Outcome<> saved = _service.saveAll(all); !saved)
        return Failure{saved.error()};
    return imported;
}

void RouteViewModel::adoptImportedRoutes(const std::vector<MapRoute>& imported)
{
    if (imported.empty())
        return;
    for (const MapRoute& route : imported) {
        // The selection and the table share one object, so later id changes reach both. Each pass
        // overwrites the selection, which leaves the last route selected.
        _selected = std::make_shared<MapRoute>(route);
        _table.put(route.id, _selected);
    }
    _showRouteDetails = true;
    emit changed();
    // Nothing is saved here because storeImportedRoutes already wrote these routes; only the team
    // hooks remain, queued after listeners have been told.
    for (const MapRoute& route : imported)
        detach(_hooks.announce(onPersisted, route), QStringLiteral("announcing a saved route"));
}

void RouteViewModel::selectRouteAndShowDetails(const MapRoute& route)
{
    _annotations.clearSelection();
    const RoutePtr* stored = _table.find(route.id);
    // Prefers the table's object so that the selection follows later edits; a route not in the
    // table is selected as a separate copy.
    _selected = stored ? *stored : std::make_shared<MapRoute>(route);
    _showRouteDetails = true;
    emit changed();
}

void RouteViewModel::clearSelection()
{
    _selected.reset();
    _showRouteDetails = false;
    emit changed();
}

void RouteViewModel::updateWaypointId(const QString& oldId, const QString& newId)
{
    bool anyChanged = false;
    for (auto& [id, route] : _table)
        anyChanged = replaceFirst(route->waypointIds, oldId, newId) || anyChanged;
    // A stored route being extended was handled above; only a route not in the table is left.
    if (_building) {
        const RoutePtr* stored = _table.find(_building->id);
        // Compares objects, not ids, since upsertExternal can put another object under the id of
        // the route being built; that one then needs its own replacement.
        if (!stored || *stored != _building)
            anyChanged = replaceFirst(_building->waypointIds, oldId, newId) || anyChanged;
    }
    if (!anyChanged)
        return;
    QStringList touched;
    for (const auto& [id, route] : _table) {
        // The old id is tested too, as a second occurrence may remain. A route that already held
        // the new id is also named.
        if (route->waypointIds.contains(newId) || route->waypointIds.contains(oldId))
            touched << id;
    }
    // If only an unstored route changed, the list may be empty; the table is then written without
    // announcing anything.
    _saveRoutes(touched);
    emit changed();
}

void RouteViewModel::removeWaypointFromRoutes(const QString& id)
{
    QStringList changedIds;
    QStringList deletedIds;
    for (auto& [routeId, route] : _table) {
        const qsizetype at = route->waypointIds.indexOf(id);
        if (at < 0)
            continue;
        // This edits the shared object, so the selection, or a builder extending this route, loses
        // the id as well.
        route->waypointIds.removeAt(at);
        if (route->waypointIds.size() >= 2)
            changedIds << routeId;
        else
            deletedIds << routeId;
    }
    // Routes are removed in a second pass because the loop above is still iterating over the
    // table.
    for (const QString& routeId : deletedIds) {
        _table.remove(routeId);
        _dropSelectionIf(routeId);
    }
    if (changedIds.isEmpty() && deletedIds.isEmpty())
        return;
    // One write covers both the shortened and the deleted routes, but only the shortened ones are
    // announced as persisted.
    _saveRoutes(changedIds);
    emit changed();
    for (const QString& routeId : deletedIds) {
        if (onDeleted)
            onDeleted(routeId);
        detach(_hooks.announce(onRemoved, routeId), QStringLiteral("announcing a deleted route"));
    }
}

void RouteViewModel::deleteRouteAndPoints(const QString& routeId)
{
    const RoutePtr* found = _table.find(routeId);
    if (!found)
        return;
    // The ids are copied first, so the loop stays valid even if deleting a point alters this route
    // or the table; the found pointer is not used after this.
    const QStringList pointIds = (*found)->waypointIds;
    for (const QString& pointId : pointIds) {
        if (std::optional<MapAnnotation> point = _annotations.annotation(pointId))
            _annotations.deleteAnnotation(*point);
    }
    _table.remove(routeId);
    _dropSelectionIf(routeId);
    _saveRoutes();
    emit changed();
    if (onDeleted)
        onDeleted(routeId);
    detach(_hooks.announce(onRemoved, routeId), QStringLiteral("announcing a deleted route"));
}

QCoro::Task<> RouteViewModel::deleteAllRoutes()
{
    // The ids must be taken before the table is cleared, as the deletion callbacks below need
    // them.
    const QStringList ids = _table.keys();
    _table.clear();
    _selected.reset();
    _showRouteDetails = false;
    _building.reset();
    _liveDistanceMeters.reset();
    _buildMode = BuildMode::none;
    // QCoro tasks start at once, so the empty table is written and the signal sent within the
    // call, even if the caller does not await the result.
    _saveRoutes();
    emit changed();
    for (const QString& id : ids) {
        if (onDeleted)
            onDeleted(id);
    }
    QCoro::Task<> removals = _hooks.announceRemovals(onRemoved, ids);
    co_await Async::awaitStarted(removals);
}

void RouteViewModel::upsertExternal(const MapRoute& route)
{
    auto replacement = std::make_shared<MapRoute>(route);
    _table.put(route.id, replacement);
    // The table now holds a new object, so the selection is moved to it; otherwise the route's
    // sheet would keep showing the old content.
    if (_selected && _selected->id == route.id)
        _selected = replacement;
    _saveRoutes();
    emit changed();
}

void RouteViewModel::removeExternal(const QString& id)
{
    // An unknown id causes neither a write nor a signal.
    if (!_table.remove(id))
        return;
    _dropSelectionIf(id);
    _saveRoutes();
    emit changed();
}

std::optional<MapRoute> RouteViewModel::routeForAnnotation(const QString& id) const
{
    for (const auto& [routeId, route] : _table) {
        if (route->waypointIds.contains(id))
            return *route;
    }
    return std::nullopt;
}

bool RouteViewModel::isAnnotationRouteEndpoint(const QString& id) const
{
    const std::optional<MapRoute> route = routeForAnnotation(id);
    // Taking first and last needs a non-empty list, which holds because the route was found by
    // containing the id.
    return route && (route->waypointIds.first() == id || route->waypointIds.last() == id);
}

double RouteViewModel::calculateTotalDistanceMeters(const MapRoute& route) const
{
    double total = 0;
    for (qsizetype i = 0; i + 1 < route.waypointIds.size(); ++i) {
        const std::optional<GeoPoint> a = _positionOf(route.waypointIds[i]);
        // For ids A, X, C where X has no point, both legs are skipped and the total is 0. An empty
        // or single-id route also gives 0.
        const std::optional<GeoPoint> b = _positionOf(route.waypointIds[i + 1]);
        if (a && b)
            total += Geo::distanceM(*a, *b);
    }
    return total;
}

QString RouteViewModel::formatDistance(double metres) const
{
    return ::formatDistance(metres, _settings.distanceUnit());
}

std::vector<Json> RouteViewModel::_routeSegments(const MapRoute& route) const
{
    std::vector<GeoPoint> positions;
    positions.reserve(std::size_t(route.waypointIds.size()));
    for (const QString& id : route.waypointIds) {
        // Ids without a point are filtered out before legs are formed, so A, X, C with X missing
        // draws one leg from A to C, unlike the sum in calculateTotalDistanceMeters.
        if (const std::optional<GeoPoint> p = _positionOf(id))
            positions.push_back(*p);
    }
    std::vector<Json> legs;
    if (positions.size() < 2)
        return legs;
    const bool selected = _selected && _selected->id == route.id;
    // The size check above keeps this unsigned subtraction from wrapping.
    legs.reserve(positions.size() - 1);
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        Json leg = generateGreatCircleFeature({.to = positions[i + 1], .from = positions[i]});
        Json& properties = leg["properties"];
        properties["routeId"] = route.id.toStdString();
        properties["selected"] = selected;
        // The label is stored as finished text in the current unit, so a change of unit shows only
        // after the GeoJSON is built again.
        properties["distance"] = formatDistance(Geo::distanceM(positions[i], positions[i + 1])).toStdString();
        legs.push_back(std::move(leg));
    }
    return legs;
}

Json RouteViewModel::buildRoutesGeoJson() const
{
    Json features = Json::array();
    auto append = [&features](std::vector<Json> legs) {
        for (Json& leg : legs)
            features.push_back(std::move(leg));
    };
    for (const auto& [id, route] : _table)
        append(_routeSegments(*route));
    if (_building)
        append(_routeSegments(*_building));
    return Json{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

std::optional<Json> RouteViewModel::buildBuilderLineGeoJson() const
{
    // The camera position is cleared when building begins and after each added point, so there is
    // no line until onCameraMove runs again.
    if (!_building || !_cameraLat || !_cameraLng)
        return std::nullopt;
    const std::optional<QString> end = activeEndId();
    if (!end)
        return std::nullopt;
    const std::optional<GeoPoint> from = _positionOf(*end);
    if (!from)
        return std::nullopt;
    return generateGreatCircleFeature({.to = GeoPoint{*_cameraLat, *_cameraLng}, .from = *from, .pointCount = 32});
}

void RouteViewModel::_dropSelectionIf(const QString& routeId)
{
    // Another route's selection is left alone; the details flag falls together with the selection.
    if (_selected && _selected->id == routeId) {
        _selected.reset();
        _showRouteDetails = false;
    }
}

void RouteViewModel::_saveRoutes(const QStringList& notifyRouteIds)
{
    std::vector<MapRoute> all;
    all.reserve(std::size_t(_table.size()));
    for (const auto& [id, route] : _table)
        all.push_back(*route);
    // A failed write is logged and the table keeps its change in memory, so the next successful
    // save includes it. No onPersisted hook is queued for routes that were not stored.
    if (Outcome<> saved = _service.saveAll(all); !saved) {
        qCWarning(lcMarks).noquote() << "Saving routes:" << saved.error();
        return;
    }
    for (const QString& id : notifyRouteIds) {
        if (const RoutePtr* route = _table.find(id))
            detach(_hooks.announce(onPersisted, **route), QStringLiteral("announcing a saved route"));
    }
}
