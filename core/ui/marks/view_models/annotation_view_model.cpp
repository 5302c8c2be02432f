/*
 * Keeps an in-memory table of points in step with a preference store and tells listeners and team
 * hooks what changed. Creating, renaming or moving a point changes the table, then the store, then
 * emits changed, and last queues a hook if the write succeeded. A write refused there is logged
 * and the table keeps the change. An import runs the other way round: storeImport writes to the
 * store, and adoptImport fills the table once the caller has committed. The selection is a
 * separate copy of a point, so operations that alter the table also bring it up to date.
 */
#include "core/ui/marks/view_models/annotation_view_model.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <cmath>
#include <utility>

AnnotationViewModel::AnnotationViewModel(PreferenceStore& store, QObject* parent) : QObject(parent), _service(store)
{
    for (MapAnnotation& point : _service.loadAll()) {
        // Copied out first, because the same call moves the point and the order in which arguments
        // are evaluated is not fixed.
        const QString id = point.id;
        _table.put(id, std::move(point));
    }
    // Nobody can be connected while the constructor runs, so a direct emit would reach no
    // listener.
    QMetaObject::invokeMethod(this, &AnnotationViewModel::changed, Qt::QueuedConnection);
}

AnnotationViewModel::~AnnotationViewModel() = default;

std::optional<MapAnnotation> AnnotationViewModel::annotation(const QString& id) const
{
    if (const MapAnnotation* point = _table.find(id))
        return *point;
    return std::nullopt;
}

bool AnnotationViewModel::experimentalFeaturesEnabled() const
{
    // Worked out from the titles on each call, so renaming or deleting the point takes effect
    // without a flag to maintain.
    for (const auto& [id, point] : _table) {
        if (point.isExperimentalFeaturesTrigger())
            return true;
    }
    return false;
}

MapAnnotation AnnotationViewModel::getOrCreateAnnotationAtPoint(GeoPoint point, const AnnotationAtPointOptions& options)
{
    // Snapping goes before the cell lookup. At zoom 10 the radius is 150 / 10⁴ = 0.015°, many
    // cells wide, so the point returned may lie in another cell.
    if (options.zoom) {
        if (std::optional<MapAnnotation> near = findNearestAnnotation(point, *options.zoom))
            return *near;
    }
    const QString id = MapAnnotation::idFor(point);
    if (const MapAnnotation* existing = _table.find(id))
        return *existing;

    // A title that is set but empty still wins; the fallbacks apply to absent values.
    MapAnnotation created{id, options.title.value_or(options.defaultTitle.value_or(id)), point};
    _table.put(id, created);
    const bool stored = _store(created);
    emit changed();
    if (stored)
        detach(_hooks.announce(onPersisted, created), QStringLiteral("announcing a new point"));
    return created;
}

Outcome<AnnotationViewModel::Import> AnnotationViewModel::storeImport(
    const std::vector<std::pair<GeoPoint, QString>>& points)
{
    Import result;
    result.resolved.reserve(points.size());
    // Maps an id to its index in result.created. The table is not touched here, so a cell repeated
    // within the import is found through this map: positions A, B, A resolve to A, B, A but create
    // A and B, and the first title stays.
    QHash<QString, std::size_t> createdAt;
    for (const auto& [position, title] : points) {
        const QString id = MapAnnotation::idFor(position);
        if (const MapAnnotation* existing = _table.find(id)) {
            result.resolved.push_back(*existing);
        } else if (const auto made = createdAt.constFind(id); made != createdAt.constEnd()) {
            result.resolved.push_back(result.created[*made]);
        } else {
            MapAnnotation created{id, title, position};
            // Calls the service directly instead of _store, so onSaved hears nothing of a point
            // that may yet be rolled back. Points saved earlier in the loop are already written,
            // so undoing them rests on the caller's transaction.
            if (Outcome<> saved = _service.save(created); !saved)
                return Failure{saved.error()};
            // The size before push_back is the index the new point is about to get.
            createdAt.insert(id, result.created.size());
            result.created.push_back(created);
            result.resolved.push_back(std::move(created));
        }
    }
    return result;
}

void AnnotationViewModel::adoptImport(const Import& import)
{
    if (import.created.empty())
        return;
    for (const MapAnnotation& point : import.created) {
        _table.put(point.id, point);
        // Told here rather than in storeImport, because the write is final only after the caller's
        // commit.
        if (onSaved)
            onSaved(point);
    }
    emit changed();
    detach(_hooks.announceEach(onPersisted, import.created), QStringLiteral("announcing imported points"));
}

std::optional<MapAnnotation> AnnotationViewModel::findNearestAnnotation(GeoPoint point, double zoom) const
{
    // Written as a negation so that a NaN zoom is rejected too.
    if (!(zoom >= 3))
        return std::nullopt;
    // Starts as the snap radius and then shrinks to the best distance so far. Zoom 3 gives 150 /
    // 81, about 1.85°; zoom 10 gives 0.015°.
    double best = 150.0 / std::pow(zoom, 4);
    const MapAnnotation* nearest = nullptr;
    for (const auto& [id, candidate] : _table) {
        const double dLon = point.lon - candidate.point.lon;
        const double dLat = point.lat - candidate.point.lat;
        const double d = std::sqrt(dLon * dLon + dLat * dLat);
        if (d < best) {
            best = d;
            nearest = &candidate;
        }
    }
    if (!nearest)
        return std::nullopt;
    return *nearest;
}

void AnnotationViewModel::selectAndShowSheet(const MapAnnotation& point)
{
    _selected = point;
    _showSheet = true;
    emit changed();
}

void AnnotationViewModel::clearSelection()
{
    _selected.reset();
    _showSheet = false;
    // Lowers the request raised by dismissSheetAnimated; hideSheet leaves it as it is.
    _dismissSheetRequested = false;
    emit changed();
}

void AnnotationViewModel::dismissSheetAnimated()
{
    _dismissSheetRequested = true;
    emit changed();
}

void AnnotationViewModel::hideSheet()
{
    _showSheet = false;
    emit changed();
}

void AnnotationViewModel::updateSelectedTitle(const QString& title)
{
    if (!_selected)
        return;
    _selected->title = title;
    // The id comes from the position, not the title, so this replaces the entry under its existing
    // key.
    _table.put(_selected->id, *_selected);
    // The onSaved callback and the listeners of changed may clear the selection, so the hook gets
    // a copy that does not depend on it.
    const MapAnnotation renamed = *_selected;
    const bool stored = _store(renamed);
    emit changed();
    if (stored)
        detach(_hooks.announce(onPersisted, renamed), QStringLiteral("announcing a renamed point"));
}

QCoro::Task<Outcome<MapAnnotation>> AnnotationViewModel::updateSelectedLocation(GeoPoint position)
{
    if (!_selected)
        co_return Failure{QStringLiteral("no point is selected")};
    const QString oldId = _selected->id;
    const MapAnnotation moved{MapAnnotation::idFor(position), _selected->title, position};
    // One point per cell: moving onto another point's cell would replace that point and its
    // stored value, so the move is refused.
    if (moved.id != oldId && _table.contains(moved.id))
        co_return Failure{QStringLiteral("another marked point already lies at ") + moved.id};

    _table.remove(oldId);
    // The removal must come before the write: when the point stays in its cell both ids are equal,
    // and the reverse order would delete the value just stored.
    _storeRemoval(oldId);
    _table.put(moved.id, moved);
    const bool stored = _store(moved);
    _selected = moved;
    emit changed();

    if (stored && onRelocated) {
        // The queued call keeps its own copy of the function, so setting onRelocated anew while it
        // waits does not affect it.
        auto hook = onRelocated;
        QCoro::Task<> relocated = _hooks.run([hook, oldId, moved] { return hook(oldId, moved); });
        // Nothing of the model is used after this wait; the result comes from the local copy.
        co_await Async::awaitStarted(relocated);
    }
    co_return moved;
}

void AnnotationViewModel::deleteAnnotation(const MapAnnotation& point)
{
    // The argument may be the reference handed out by selectedAnnotation, which dropping the
    // selection below would empty.
    const QString id = point.id;
    if (!_table.remove(id))
        return;
    _dropSelectionIf(id);
    emit changed();
    _storeRemoval(id);
    if (onDeleted)
        onDeleted(id);
    detach(_hooks.announce(onRemoved, id), QStringLiteral("announcing a deleted point"));
}

QCoro::Task<> AnnotationViewModel::deleteAllAnnotations()
{
    // Taken before the table is cleared, since the store, onDeleted and the team hook all need the
    // ids.
    const QStringList ids = _table.keys();
    if (Outcome<> removed = _service.deleteAll(ids); !removed)
        qCWarning(lcMarks).noquote() << "Deleting all points:" << removed.error();
    _table.clear();
    _selected.reset();
    emit changed();
    for (const QString& id : ids) {
        if (onDeleted)
            onDeleted(id);
    }
    QCoro::Task<> removals = _hooks.announceRemovals(onRemoved, ids);
    co_await Async::awaitStarted(removals);
}

QCoro::Task<> AnnotationViewModel::upsertExternal(MapAnnotation point)
{
    // There is no suspension here, so the change is complete when the caller receives the task.
    upsertExternalAll({std::move(point)});
    co_return;
}

QCoro::Task<> AnnotationViewModel::removeExternal(QString id)
{
    removeExternalAll({id});
    co_return;
}

void AnnotationViewModel::upsertExternalAll(const std::vector<MapAnnotation>& points)
{
    if (points.empty())
        return;
    {
        // The inner scope ends the transaction before changed is emitted, so listeners do not run
        // inside it.
        PreferenceStore::Transaction transaction(_service.store());
        for (const MapAnnotation& point : points) {
            _table.put(point.id, point);
            _store(point);
            // Without this refresh the selection would keep the old values, and the next
            // updateSelectedTitle would put them back into the table.
            if (_selected && _selected->id == point.id)
                _selected = point;
        }
        if (!transaction.commit())
            qCWarning(lcMarks).noquote() << "Saving" << points.size() << "team points: the store did not keep them";
    }
    emit changed();
}

void AnnotationViewModel::removeExternalAll(const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    const QSet<QString> gone(ids.begin(), ids.end());
    _table.removeAll(gone);
    if (_selected && gone.contains(_selected->id))
        _dropSelectionIf(_selected->id);
    {
        PreferenceStore::Transaction transaction(_service.store());
        for (const QString& id : ids)
            _storeRemoval(id);
        if (!transaction.commit())
            qCWarning(lcMarks).noquote() << "Removing" << ids.size() << "team points: the store did not keep it";
    }
    emit changed();
}

bool AnnotationViewModel::_store(const MapAnnotation& point)
{
    if (Outcome<> saved = _service.save(point); !saved) {
        qCWarning(lcMarks).noquote() << "Saving a marked point:" << saved.error();
        return false;
    }
    if (onSaved)
        onSaved(point);
    return true;
}

void AnnotationViewModel::_storeRemoval(const QString& id)
{
    if (Outcome<> removed = _service.remove(id); !removed)
        qCWarning(lcMarks).noquote() << "Deleting a marked point:" << removed.error();
}

void AnnotationViewModel::_dropSelectionIf(const QString& id)
{
    if (_selected && _selected->id == id) {
        // The id may refer into _selected itself, as when removeExternalAll calls this, so it must
        // not be read after the reset.
        _selected.reset();
        _showSheet = false;
    }
}
