#pragma once

#include "core/data/models/map_annotation.h"
#include "core/data/services/marks/annotation_service.h"
#include "core/ui/marks/view_models/team_hook_queue.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/insertion_ordered_map.h"
#include "core/utils/outcome.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class PreferenceStore;

// Marked points by id, in the order they were added.
using AnnotationTable = InsertionOrderedMap<MapAnnotation>;

// How getOrCreateAnnotationAtPoint names and places a point. A long press on the map passes the
// zoom (so it snaps to a nearby point) and the default title; the route builder, the GPX import
// and the map's deep link pass no zoom and only the cell rule applies.
struct AnnotationAtPointOptions {
    std::optional<QString> title;        // wins over defaultTitle
    std::optional<QString> defaultTitle; // used when no title is given; else the id
    std::optional<double> zoom;          // snap radius from this zoom; none: no snapping
};

// The marked points of the chart: the table (one point per 0.001° cell), the selected point with
// the flags of its sheet, the switch for experimental features and the team hooks.
//
// Table changes and notifications are synchronous; store writes happen inside each operation,
// in operation order. The team hooks run afterwards, one at a time, in the order of the
// operations that caused them, so a point created and deleted at once reaches the team as a
// create followed by a removal, never the other way round. The entry points of the team sync
// (upsertExternal, removeExternal) call no hook.
//
// The stored points are read while the model is built; listeners hear of them once, from the
// event loop after construction. The store must outlive the model.
class AnnotationViewModel : public QObject {
    Q_OBJECT
public:
    explicit AnnotationViewModel(PreferenceStore& store, QObject* parent = nullptr);
    ~AnnotationViewModel() override;

    // A copy of the table, in insertion order.
    AnnotationTable annotations() const { return _table; }
    std::optional<MapAnnotation> annotation(const QString& id) const;
    const std::optional<MapAnnotation>& selectedAnnotation() const { return _selected; }
    bool showSheet() const { return _showSheet; }
    bool dismissSheetRequested() const { return _dismissSheetRequested; }
    // Number of points plus one: the number in the default title of the next point.
    int nextPointNumber() const { return int(_table.size()) + 1; }
    // Some point is titled "enable experimental features" (any case, surrounding space ignored).
    bool experimentalFeaturesEnabled() const;

    // Snaps to a nearby point (only with a zoom), else reuses the point of the same cell, else
    // creates, stores and announces a new one. An existing point is returned unchanged.
    MapAnnotation getOrCreateAnnotationAtPoint(GeoPoint point, const AnnotationAtPointOptions& options = {});
    // A GPX import's points in two steps, so that they and the routes over them are stored in one
    // transaction of the caller's. storeImport resolves each (position, title) as
    // getOrCreateAnnotationAtPoint without a zoom and writes the new points, leaving the table
    // as it is; a refused write fails the whole. After the caller's commit, adoptImport adds
    // them to the table, notifies once and offers each to the team.
    struct Import {
        std::vector<MapAnnotation> resolved; // one per position asked for, in order
        std::vector<MapAnnotation> created;
    };
    Outcome<Import> storeImport(const std::vector<std::pair<GeoPoint, QString>>& points);
    void adoptImport(const Import& import);
    // Below zoom 3 none. Otherwise the point nearest to `point` in plain degrees (no latitude
    // correction) strictly within 150 / zoom⁴ degrees; on equal distance the earlier point.
    std::optional<MapAnnotation> findNearestAnnotation(GeoPoint point, double zoom) const;

    void selectAndShowSheet(const MapAnnotation& point);
    void clearSelection();
    void dismissSheetAnimated();
    // Hides the sheet and keeps the selection (navigation to the point).
    void hideSheet();

    // Gives the selected point a new title (stored, then announced with onPersisted).
    void updateSelectedTitle(const QString& title);
    // Moves the selected point to a new position and so to the id of its new cell (which may be
    // the same cell). Fails, changing nothing, when no point is selected or when another point
    // holds the new cell. Completes after onRelocated has run. Updating route waypoint ids is
    // the caller's job (RouteViewModel::updateWaypointId).
    QCoro::Task<Outcome<MapAnnotation>> updateSelectedLocation(GeoPoint position);
    // Deletes one point; an id not in the table is ignored. Removing it from routes is the
    // caller's job (RouteViewModel::removeWaypointFromRoutes, first).
    void deleteAnnotation(const MapAnnotation& point);
    // Deletes every point; completes after onRemoved has run for each of them.
    QCoro::Task<> deleteAllAnnotations();

    // Team sync entry points: add or replace, and remove, without calling any hook.
    QCoro::Task<> upsertExternal(MapAnnotation point);
    QCoro::Task<> removeExternal(QString id);
    // The same for many points at once (a pull of a whole team): the table changes once, the
    // writes go to the store in one transaction and listeners hear of it once.
    void upsertExternalAll(const std::vector<MapAnnotation>& points);
    void removeExternalAll(const QStringList& ids);

    // Team hooks, set by the team sharing sync; none until then. Each returns a completion.
    // onPersisted: after a point was created or retitled here and stored. onRelocated: after a
    // point moved to a new id and the new id was stored. onRemoved: after a point was deleted.
    std::function<QCoro::Task<>(MapAnnotation)> onPersisted;
    std::function<QCoro::Task<>(QString)> onRemoved;
    std::function<QCoro::Task<>(QString oldId, MapAnnotation point)> onRelocated;
    // Told at once after a deletion was stored, before onRemoved is queued: the deletion is
    // then on record for the team even if the run ends before the hook runs.
    std::function<void(const QString&)> onDeleted;
    // Told of every successful point write, external ones included (the composition root points
    // it at the telemetry's "annotation_saved" span).
    std::function<void(const MapAnnotation&)> onSaved;

signals:
    // After every change of the table, the selection or the sheet flags.
    void changed();

private:
    // Stores the point and tells onSaved; false when the store refused it.
    bool _store(const MapAnnotation& point);
    void _storeRemoval(const QString& id);
    // Clears the selection and hides the sheet when the point `id` is the selected one.
    void _dropSelectionIf(const QString& id);

    AnnotationService _service;
    AnnotationTable _table;
    std::optional<MapAnnotation> _selected;
    bool _showSheet = false;
    bool _dismissSheetRequested = false;
    TeamHookQueue _hooks{QStringLiteral("marked-point team hook")};
};
