/*
 * Stores the last reported camera and visible box and emits changed() so that views can read them
 * again. update() and updateBounds() notify on each call, while the two setters stay silent for an
 * equal value.
 */
#include "core/ui/map/view_models/particle_camera_state.h"

void ParticleCameraState::update(GeoPoint center, double zoom, double bearing, double pitch)
{
    Q_UNUSED(pitch);
    _longitude = center.lon;
    _latitude = center.lat;
    _zoom = zoom;
    _bearing = bearing;
    _hasCamera = true;
    emit changed();
}

void ParticleCameraState::updateBounds(GeoPoint southWest, GeoPoint northEast)
{
    _south = southWest.lat;
    _north = northEast.lat;
    _west = southWest.lon;
    _east = northEast.lon;
    // Judged against the centre from the last update(), so the camera has to be reported first.
    // With centre 179, corners at -170 and 170 become west 170 and east -170, so west > east marks
    // a crossing.
    const bool centreOutside = _longitude < southWest.lon || _longitude > northEast.lon;
    if (northEast.lon >= southWest.lon && centreOutside) {
        _west = northEast.lon;
        _east = southWest.lon;
    }
    _hasBounds = true;
    emit changed();
}

void ParticleCameraState::setProxyBaseUrl(const QString& url)
{
    if (_proxyBaseUrl == url)
        return;
    _proxyBaseUrl = url;
    emit changed();
}

void ParticleCameraState::setCurrentsTemplate(const std::optional<QString>& currentsTemplate)
{
    if (_currentsTemplate == currentsTemplate)
        return;
    _currentsTemplate = currentsTemplate;
    emit changed();
}
