#pragma once

#include "core/utils/deployment_config.h"

#include <nlohmann/json.hpp>

#include <QString>

// The look of the base map (zoom limits, fit padding, base-map tile backends, raster and line
// opacities) and the boot object that the map page reads as window.__KELVARA_BOOT__.
// Every host, the style and the access token come from the deployment settings.
class MapBasemapConfig {
public:
    static constexpr int kDataLayerCrossfadeMs = 250;
    static constexpr double kTerrainExaggeration = 1.6;
    static constexpr double kMapMinZoom = 1.0;
    static constexpr double kMapMaxZoom = 13.9;
    static constexpr double kFitBoundsMaxZoom = 13.9;
    static constexpr double kTrueColorRasterMaxZoom = 9.0;

    // Fit padding in logical pixels. The left side clears the side rail: 125.8 rounded to
    // the nearest whole pixel, plus 32.
    static constexpr int kFitBoundsPaddingTop = 80;
    static constexpr int kFitBoundsPaddingBottom = 120;
    static constexpr int kFitBoundsPaddingLeft = 126 + 32;
    static constexpr int kFitBoundsPaddingRight = 90;

    explicit MapBasemapConfig(DeploymentConfig config) : _config(std::move(config)) {}

    static nlohmann::ordered_json fitBoundsPadding();

    // Tile URL templates of the base-map backends; empty when their host is not configured.
    QString bathymetryBackend() const;
    QString depthContourBackend() const;
    QString demBackend() const;
    QString eezBackend() const;

    // The boot object for a page whose local tile proxy base is `proxyBase`.
    nlohmann::ordered_json toBootJson(const QString& proxyBase) const;

    const DeploymentConfig& deployment() const { return _config; }

private:
    QString baseUrl(const QString& key) const;

    DeploymentConfig _config;
};
