#include "app/map/map_view_model_adapter.h"

#include "core/ui/map/view_models/map_view_model.h"

MapViewModelAdapter::MapViewModelAdapter(MapViewModel& model, QObject* parent)
    : MapContainerModel(parent), _model(model)
{
    connect(&_model, &MapViewModel::changed, this, &MapContainerModel::changed);
}

QString MapViewModelAdapter::proxyBaseUrl() const
{
    return _model.proxyBaseUrl();
}

MapSurface* MapViewModelAdapter::surface() const
{
    return _model.surface();
}

void MapViewModelAdapter::setSurface(MapSurface* surface)
{
    if (surface)
        _model.bindSurface(surface);
    else
        _model.unbindSurface(_model.surface());
}

QCoro::Task<> MapViewModelAdapter::onDesktopMapReady()
{
    return _model.onDesktopMapReady();
}

void MapViewModelAdapter::flushUserLocation()
{
    _model.flushUserLocation();
}

void MapViewModelAdapter::onDesktopCameraChanged(const DesktopCamera& camera)
{
    _model.onDesktopCameraChanged(MapCameraReport{
        .center = camera.center,
        .zoom = camera.zoom,
        .bearing = camera.bearing,
        .pitch = camera.pitch,
        .southWest = camera.southWest,
        .northEast = camera.northEast,
        .overLand = camera.overLand,
    });
}

void MapViewModelAdapter::onDesktopHover(QPointF position, GeoPoint point, bool overLand)
{
    _model.onDesktopHover(position, point, overLand);
}

void MapViewModelAdapter::onDesktopHoverEnded()
{
    _model.onDesktopHoverEnded();
}

QCoro::Task<> MapViewModelAdapter::handleMapTapAt(GeoPoint point)
{
    return _model.handleMapTapAt(point);
}

QCoro::Task<> MapViewModelAdapter::handleMapLongPressAt(GeoPoint point)
{
    return _model.handleMapLongPressAt(point);
}

void MapViewModelAdapter::onDesktopMapIdle()
{
    _model.onDesktopMapIdle();
}

void MapViewModelAdapter::onDesktopOverlayHover(QPointF position)
{
    _model.onDesktopOverlayHover(position);
}
