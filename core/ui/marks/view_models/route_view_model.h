#pragma once

#include "core/data/models/map_annotation.h"
#include "core/data/models/map_route.h"
#include "core/data/services/marks/route_service.h"
#include "core/ui/marks/view_models/team_hook_queue.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/insertion_ordered_map.h"

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class AnnotationViewModel;
class Clock;
class PreferenceStore;
class SettingsViewModel;

// What the route builder is doing.
enum class BuildMode {
    none,        // not building
    newRoute,    // building a new route
    extendFront, // adding points before the first point of a stored route
    extendBack,  // adding points after the last point of a stored route
    measureOnly, // measuring from a point inside a route; nothing is stored
};

// Routes by id, in the order they were added.
using RouteTable = InsertionOrderedMap<MapRoute>;

// The routes of the chart: the table kept under the preference key "routes", the route builder
// (building, extending, measuring), the selected route and its sheet, lengths, and the GeoJSON
// the map draws.
//
// While a stored route is extended, the route being built is that stored route itself: points
// added to it show in the table at once and are written when building ends.
//
// Table changes and notifications are synchronous and every save writes the whole table inside
// the operation. The team hooks run afterwards, one at a time, in the order of the operations
// that caused them; upsertExternal and removeExternal call none.
//
// The stored routes are read while the model is built; when the key holds a value, listeners
// hear of them once from the event loop. The view models, the store and the clock must outlive
// the model.
class RouteViewModel : public QObject {
    Q_OBJECT
public:
    // `defaultPointTitle` makes the title of a new point from its number.
    RouteViewModel(AnnotationViewModel& annotations, std::function<QString(int)> defaultPointTitle,
                   const SettingsViewModel& settings, PreferenceStore& store, const Clock& clock,
                   QObject* parent = nullptr);
    ~RouteViewModel() override;

    // A copy of the table, in insertion order.
    RouteTable routes() const;
    std::optional<MapRoute> route(const QString& id) const;
    std::optional<MapRoute> buildingRoute() const;
    std::optional<MapRoute> selectedRoute() const;
    bool showRouteDetails() const { return _showRouteDetails; }
    BuildMode buildMode() const { return _buildMode; }
    bool isBuilding() const { return _building != nullptr; }
    std::optional<double> liveDistanceMeters() const { return _liveDistanceMeters; }
    std::optional<double> cameraLat() const { return _cameraLat; }
    std::optional<double> cameraLng() const { return _cameraLng; }
    // The growing end: the first id when extending at the front, else the last; none when not
    // building.
    std::optional<QString> activeEndId() const;

    // Starts building at the point: extends its route when the point is an end of one, measures
    // when it lies inside one, else starts a new route. Replaces any route being built.
    void beginFromAnnotation(const MapAnnotation& point);
    // Adds the point of this position's cell (made when missing) at the growing end.
    void addWaypointAtCoordinates(GeoPoint position);
    // Records the map centre or the pointer while building, and the live distance to it.
    void onCameraMove(bool notify, GeoPoint position);
    // Ends building: a route of two or more ids (not a measurement) is stored and shown;
    // otherwise the start point's sheet opens again.
    void finishRoute();
    // Stores a route through these points (two or more) and shows it.
    void importRoute(const std::vector<MapAnnotation>& points);
    // A GPX import's routes in two steps (see AnnotationViewModel::storeImport): the routes over
    // these point ids (each of two or more) are written with the stored ones, leaving the table
    // as it is; after the caller's commit, adoptImportedRoutes adds them, selects the last with
    // its details, notifies once and offers each to the team.
    Outcome<std::vector<MapRoute>> storeImportedRoutes(const std::vector<QStringList>& waypointIds);
    void adoptImportedRoutes(const std::vector<MapRoute>& imported);

    void selectRouteAndShowDetails(const MapRoute& route);
    void clearSelection();

    // A point moved to a new id: the first occurrence of the old id changes in every route.
    void updateWaypointId(const QString& oldId, const QString& newId);
    // A point was deleted: its first occurrence leaves every stored route; routes left with
    // fewer than two ids are deleted. The route being built is not touched.
    void removeWaypointFromRoutes(const QString& id);
    // Deletes the route and every point of it that is in the point table.
    void deleteRouteAndPoints(const QString& routeId);
    // Deletes every route, keeps the points; completes after onRemoved ran for each.
    QCoro::Task<> deleteAllRoutes();

    // Team sync entry points, without hooks.
    void upsertExternal(const MapRoute& route);
    void removeExternal(const QString& id);

    // The first stored route (table order) that contains the point id.
    std::optional<MapRoute> routeForAnnotation(const QString& id) const;
    bool isAnnotationRouteEndpoint(const QString& id) const;
    // Sum of the legs between consecutive ids; a leg with an id that has no point counts 0
    // (the legs next to a missing point are dropped, not bridged).
    double calculateTotalDistanceMeters(const MapRoute& route) const;
    // The distance in the user's unit (see route_distance_format.h).
    QString formatDistance(double metres) const;

    // A FeatureCollection of the legs of every stored route in table order, then those of the
    // route being built (while extending, the same route's legs appear twice). Legs carry
    // "routeId", "selected" and "distance" in their properties.
    nlohmann::ordered_json buildRoutesGeoJson() const;
    // The line from the growing end to the last camera position (32 segments), or none.
    std::optional<nlohmann::ordered_json> buildBuilderLineGeoJson() const;

    // Team hooks, set by the team sharing sync. onPersisted: after the "routes" key was written,
    // for the routes an operation names. onRemoved: after a route was deleted here.
    std::function<QCoro::Task<>(MapRoute)> onPersisted;
    std::function<QCoro::Task<>(QString)> onRemoved;
    // Told at once after a deletion was stored, before onRemoved is queued.
    std::function<void(const QString&)> onDeleted;

signals:
    // After every change of the table, the builder or the selection.
    void changed();

private:
    using RoutePtr = std::shared_ptr<MapRoute>;

    QString _newRouteId(const QString& prefix);
    std::optional<GeoPoint> _positionOf(const QString& pointId) const;
    std::vector<nlohmann::ordered_json> _routeSegments(const MapRoute& route) const;
    // Writes the table, then queues onPersisted for the named routes still in the table.
    void _saveRoutes(const QStringList& notifyRouteIds = {});
    void _dropSelectionIf(const QString& routeId);

    AnnotationViewModel& _annotations;
    std::function<QString(int)> _defaultPointTitle;
    const SettingsViewModel& _settings;
    const Clock& _clock;
    RouteService _service;

    InsertionOrderedMap<RoutePtr> _table;
    RoutePtr _building;
    RoutePtr _selected;
    bool _showRouteDetails = false;
    BuildMode _buildMode = BuildMode::none;
    std::optional<double> _liveDistanceMeters;
    std::optional<double> _cameraLat;
    std::optional<double> _cameraLng;
    qint64 _lastIdNumber = 0;
    TeamHookQueue _hooks{QStringLiteral("route team hook")};
};
