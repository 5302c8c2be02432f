#pragma once

#include "core/data/models/map_annotation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// The team hooks of the marked points: told after a point was created or retitled and stored,
// deleted, or moved to a new id. Each returns its completion.
struct SharedPointHooks {
    std::function<QCoro::Task<>(MapAnnotation)> persisted;
    std::function<QCoro::Task<>(QString)> removed;
    // Told at once, as the user deletes a point (before its `removed` hook is queued).
    std::function<void(const QString&)> deleted;
    std::function<QCoro::Task<>(QString oldId, MapAnnotation point)> relocated;
};

// What the team sharing needs of the marked points: read them, change them without calling any
// hook, and install its hooks. Implemented over the marked-point view model by the binding
// that hands it to TeamShareService::bind.
class SharedPointsAccess {
public:
    virtual ~SharedPointsAccess() = default;

    // Every point id, in table order.
    virtual QStringList pointIds() const = 0;
    virtual std::optional<MapAnnotation> point(const QString& id) const = 0;
    // Adds or replaces points, and removes them, calling no hook: each call is one change of the
    // points (one store transaction, one notification), however many it holds.
    virtual void upsertExternal(const std::vector<MapAnnotation>& points) = 0;
    virtual void removeExternal(const QStringList& ids) = 0;
    virtual void installHooks(SharedPointHooks hooks) = 0;
};
