#pragma once

#include "app/map/map_container_model.h"

class MapViewModel;

// The map view model as the desktop map container sees it: the proxy base, the surface slot
// and the page's events, each handed on unchanged. Notifies whenever the view model does.
class MapViewModelAdapter final : public MapContainerModel {
    Q_OBJECT
public:
    // `model` must outlive the adapter.
    explicit MapViewModelAdapter(MapViewModel& model, QObject* parent = nullptr);

    MapViewModel& viewModel() const { return _model; }

    QString proxyBaseUrl() const override;
    MapSurface* surface() const override;
    void setSurface(MapSurface* surface) override;
    QCoro::Task<> onDesktopMapReady() override;
    void flushUserLocation() override;
    void onDesktopCameraChanged(const DesktopCamera& camera) override;
    void onDesktopHover(QPointF position, GeoPoint point, bool overLand) override;
    void onDesktopHoverEnded() override;
    QCoro::Task<> handleMapTapAt(GeoPoint point) override;
    QCoro::Task<> handleMapLongPressAt(GeoPoint point) override;
    void onDesktopMapIdle() override;
    void onDesktopOverlayHover(QPointF position) override;

private:
    MapViewModel& _model;
};
