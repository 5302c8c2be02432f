#pragma once

#include "core/utils/geo/geo_point.h"

#include <QObject>
#include <QString>

#include <optional>

// A snapshot of the map camera for views that follow it without listening to the whole map view
// model (the crosshair readout, the zoom-to-own-position button): centre, zoom, bearing, the
// visible box, the tile proxy's base URL and the currents tile template. Owned by the map view
// model, which writes it; notifies `changed()` after each write that changed something.
class ParticleCameraState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    double longitude() const { return _longitude; }
    double latitude() const { return _latitude; }
    double zoom() const { return _zoom; }
    double bearing() const { return _bearing; }
    bool hasCamera() const { return _hasCamera; }
    double west() const { return _west; }
    double south() const { return _south; }
    double east() const { return _east; }
    double north() const { return _north; }
    bool hasBounds() const { return _hasBounds; }
    const QString& proxyBaseUrl() const { return _proxyBaseUrl; }
    const std::optional<QString>& currentsTemplate() const { return _currentsTemplate; }

    // A camera report; the pitch is accepted and not kept.
    void update(GeoPoint center, double zoom, double bearing, double pitch);
    // The visible box from its south-west and north-east corners. Across the antimeridian the
    // corners can arrive in an order whose span does not hold the centre; then west and east are
    // exchanged so that the box still contains the centre last reported.
    void updateBounds(GeoPoint southWest, GeoPoint northEast);
    void setProxyBaseUrl(const QString& url);
    void setCurrentsTemplate(const std::optional<QString>& currentsTemplate);

signals:
    void changed();

private:
    double _longitude = -98;
    double _latitude = 39.5;
    double _zoom = 1.5;
    double _bearing = 0;
    bool _hasCamera = false;
    double _west = -180;
    double _south = -90;
    double _east = 180;
    double _north = 90;
    bool _hasBounds = false;
    QString _proxyBaseUrl;
    std::optional<QString> _currentsTemplate;
};
