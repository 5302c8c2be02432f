#pragma once

#include "core/data/models/map_route.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The team hooks of the routes: told after a route was stored by an operation that names it,
// and after a route was deleted. Each returns its completion.
struct SharedRouteHooks {
    std::function<QCoro::Task<>(MapRoute)> persisted;
    std::function<QCoro::Task<>(QString)> removed;
    // Told at once, as the user deletes a route (before its `removed` hook is queued).
    std::function<void(const QString&)> deleted;
};

// What the team sharing needs of the routes: read them, change them without calling any hook,
// and install its hooks. Implemented over the route view model by the binding that hands it to
// TeamShareService::bind.
class SharedRoutesAccess {
public:
    virtual ~SharedRoutesAccess() = default;

    // Every stored route id, in table order.
    virtual QStringList routeIds() const = 0;
    virtual std::optional<MapRoute> route(const QString& id) const = 0;
    // Adds or replaces a route, and removes one, calling no hook.
    virtual void upsertExternal(const MapRoute& route) = 0;
    virtual void removeExternal(const QString& id) = 0;
    virtual void installHooks(SharedRouteHooks hooks) = 0;
};
