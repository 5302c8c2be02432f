#pragma once

#include "core/data/models/map_route.h"
#include "core/utils/geo.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// The three calls of the map view model that a GPX import makes: frame the imported route once
// the map is ready, or show the last imported point with its sheet.
class GpxImportMap {
public:
    using AsyncAction = std::function<QCoro::Task<>()>;

    virtual ~GpxImportMap() = default;

    // Runs `action` now when the map's initial view has run, else as the initial view.
    virtual void runWhenMapReady(AsyncAction action) = 0;
    // Fits the map to the route's points.
    virtual QCoro::Task<> zoomToRoute(MapRoute route) = 0;
    // Finds the marked point at `point` again, selects it, opens its sheet and flies there once
    // the map is ready.
    virtual void handleDeepLink(const QString& title, GeoPoint point) = 0;
};
