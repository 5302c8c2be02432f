#include "core/ui/map/view_models/particle_camera_state.h"

void ParticleCameraState::update(double longitude, double latitude, double zoom, double bearing, double pitch)
{
    Q_UNUSED(pitch);
    _longitude = longitude;
    _latitude = latitude;
    _zoom = zoom;
    _bearing = bearing;
    _hasCamera = true;
    emit changed();
}

void ParticleCameraState::updateBounds(double southWestLongitude, double southWestLatitude,
                                       double northEastLongitude, double northEastLatitude)
{
    _south = southWestLatitude;
    _north = northEastLatitude;
    _west = southWestLongitude;
    _east = northEastLongitude;
    const bool centreOutside = _longitude < southWestLongitude || _longitude > northEastLongitude;
    if (northEastLongitude >= southWestLongitude && centreOutside) {
        _west = northEastLongitude;
        _east = southWestLongitude;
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
