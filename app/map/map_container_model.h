#pragma once

#include "core/utils/geo/geo_point.h"

#include <QObject>
#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

class MapSurface;

// The camera as the map page reports it.
struct DesktopCamera {
    GeoPoint center;
    double zoom = 0;
    double bearing = 0;
    double pitch = 0;
    GeoPoint southWest;
    GeoPoint northEast;
    bool overLand = false;
};

// What the desktop map container needs of the map's view model: the proxy base URL its page
// is built for, the surface slot it binds itself into, and one entry per page event. The map
// view model offers these through an adapter; tests use a recording fake. Found by the
// container in the service scope above it.
class MapContainerModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MapContainerModel() override = default;

    // "http://127.0.0.1:<port>/tiles", or empty while the proxy has no port.
    virtual QString proxyBaseUrl() const = 0;

    // The surface the model draws through; nullptr unbinds.
    virtual MapSurface* surface() const = 0;
    virtual void setSurface(MapSurface* surface) = 0;

    // The page of the current proxy base has loaded its style.
    virtual QCoro::Task<> onDesktopMapReady() = 0;
    // Sends the last known own position again (a fresh page starts without it).
    virtual void flushUserLocation() = 0;
    virtual void onDesktopCameraChanged(const DesktopCamera& camera) = 0;
    // A hover at (x, y) logical pixels of the map area over `point`.
    virtual void onDesktopHover(QPointF position, GeoPoint point, bool overLand) = 0;
    virtual void onDesktopHoverEnded() = 0;
    virtual QCoro::Task<> handleMapTapAt(GeoPoint point) = 0;
    virtual QCoro::Task<> handleMapLongPressAt(GeoPoint point) = 0;
    virtual void onDesktopMapIdle() = 0;
    // The pointer moved over a view laid over the map, at `position` in map coordinates.
    virtual void onDesktopOverlayHover(QPointF position) = 0;

signals:
    // After any change of the model's state, the proxy base URL among it.
    void changed();
};
