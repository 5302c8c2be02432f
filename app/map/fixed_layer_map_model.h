#pragma once

#include "app/map/map_container_model.h"
#include "core/utils/observable_value.h"

#include <QDateTime>

#include <optional>

class Clock;
class RasterLayerTable;

// A map model that shows one fixed data layer: the chart's default, sea surface temperature of
// the "NASA/JPL Composite" for yesterday, through the local tile proxy. It follows the proxy's
// port, and at every map ready draws the layer (its raster and its contours). Gestures and
// hovers change nothing. Stands in for the map view model on the home screen.
class FixedLayerMapModel final : public MapContainerModel {
    Q_OBJECT
public:
    static constexpr const char* kDataType = "SST";
    static constexpr const char* kInstrument = "NASA/JPL Composite";

    // None of the arguments is owned; all must outlive the model.
    FixedLayerMapModel(const RasterLayerTable& layers, ObservableValue<std::optional<int>>& port, const Clock& clock,
                       QObject* parent = nullptr);

    QString proxyBaseUrl() const override { return _proxyBaseUrl; }
    MapSurface* surface() const override { return _surface; }
    void setSurface(MapSurface* surface) override { _surface = surface; }

    QCoro::Task<> onDesktopMapReady() override;
    void flushUserLocation() override {}
    void onDesktopCameraChanged(const DesktopCamera&) override {}
    void onDesktopHover(QPointF, GeoPoint, bool) override {}
    void onDesktopHoverEnded() override {}
    QCoro::Task<> handleMapTapAt(GeoPoint) override { co_return; }
    QCoro::Task<> handleMapLongPressAt(GeoPoint) override { co_return; }
    void onDesktopMapIdle() override {}
    void onDesktopOverlayHover(QPointF) override {}

    // The date the layer shows: yesterday, at noon local time.
    QDateTime layerDate() const;

private:
    void onPortChanged();

    const RasterLayerTable& _layers;
    ObservableValue<std::optional<int>>& _port;
    const Clock& _clock;
    QString _proxyBaseUrl;
    MapSurface* _surface = nullptr;
};
