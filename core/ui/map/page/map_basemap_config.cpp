/*
 * Turns the deployment settings and the fixed look of the base map into the boot object. The four
 * backend methods build tile URL templates on baseUrl, which trims the configured host, and
 * toBootJson gathers them with the constants, the opacity expressions and the tables of the
 * particle, layer id and overlay classes. Everything is computed anew from the held settings at
 * each call.
 */
#include "core/ui/map/page/map_basemap_config.h"

#include "core/ui/map/page/map_layer_ids.h"
#include "core/ui/map/page/map_overlay_expressions.h"
#include "core/ui/map/page/map_particle_config.h"
#include "core/utils/uri_encoding.h"

namespace {

using Json = nlohmann::ordered_json;

// JSON text has to be UTF-8, and the JSON library throws on invalid bytes when dumping.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Opacity expressions of the data rasters and of the contour and isobath lines.
constexpr const char* kRasterOpacityExpression = R"(["interpolate", ["linear"], ["zoom"], 6.5, 1, 9.5, 0.8, 12, 0.1])";
// With a single stop the result is 1 at every zoom.
constexpr const char* kTrueColorRasterOpacityExpression = R"(["interpolate", ["linear"], ["zoom"], 1, 1])";
// Stays stronger when zoomed in than the plain raster: at zoom 14, halfway from 10 to 18, it is
// 0.55.
constexpr const char* kClarityRasterOpacityExpression =
    R"(["interpolate", ["linear"], ["zoom"], 6.5, 1, 10, 0.9, 18, 0.2])";
// Holds 0.35 from zoom 6.5 to 9, then fades out; at 10.75 it is 0.175.
constexpr const char* kContourLineOpacityExpression =
    R"(["interpolate", ["linear"], ["zoom"], 2, 0.006, 5, 0.14, 6.5, 0.35, 9.0, 0.35, 12.5, 0.0])";
// Rises while the contour lines fade: 0 up to zoom 8, 0.2 at 10.5.
constexpr const char* kIsobathLineOpacityExpression =
    R"(["interpolate", ["linear"], ["zoom"], 8, 0.0, 9, 0.1, 12, 0.3])";

} // namespace

Json MapBasemapConfig::fitBoundsPadding()
{
    return Json{
        {"top", kFitBoundsPaddingTop},
        {"bottom", kFitBoundsPaddingBottom},
        {"left", kFitBoundsPaddingLeft},
        {"right", kFitBoundsPaddingRight},
    };
}

QString MapBasemapConfig::baseUrl(const QString& key) const
{
    QString base = _config.value(key);
    // The callers append paths that begin with a slash. A value of slashes alone ends up empty and
    // counts as not configured.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString MapBasemapConfig::bathymetryBackend() const
{
    const QString base = baseUrl(DeploymentKey::kBathymetryTileBaseUrl);
    // An empty result tells the reader there is no backend, which a bare "/{z}/{x}/{y}" would not.
    return base.isEmpty() ? QString() : base + QStringLiteral("/{z}/{x}/{y}");
}

QString MapBasemapConfig::depthContourBackend() const
{
    const QString base = baseUrl(DeploymentKey::kDepthContourTileBaseUrl);
    return base.isEmpty() ? QString() : base + QStringLiteral("/tiles/{z}/{x}/{y}.mvt");
}

QString MapBasemapConfig::demBackend() const
{
    const QString base = baseUrl(DeploymentKey::kTerrainDemBaseUrl);
    return base.isEmpty() ? QString() : base + QStringLiteral("/tiles/{z}/{x}/{y}");
}

QString MapBasemapConfig::eezBackend() const
{
    const QString base = baseUrl(DeploymentKey::kMapVendorTileBaseUrl);
    const QString tileset = _config.value(DeploymentKey::kEezTilesetId);
    // The tileset id is part of the path, so without it there is no usable template even when the
    // host is set.
    if (base.isEmpty() || tileset.isEmpty())
        return {};
    // Only the id and the token are encoded; the placeholders are added outside the encoding so
    // that their braces survive for the map library to fill in.
    return base + QStringLiteral("/v4/") + UriEncoding::encodeComponent(tileset)
           + QStringLiteral("/{z}/{x}/{y}.mvt?access_token=")
           + UriEncoding::encodeComponent(_config.value(DeploymentKey::kMapAccessToken));
}

Json MapBasemapConfig::toBootJson(const QString& proxyBase) const
{
    // The list becomes an object because every element is a pair that starts with a string; one
    // entry of another shape would turn the whole into an array. The expressions are parsed so
    // that they arrive as arrays, not as strings.
    return Json{
        {"token", utf8(_config.value(DeploymentKey::kMapAccessToken))},
        {"proxy", utf8(proxyBase)},
        {"styleUri", utf8(_config.value(DeploymentKey::kMapStyleUrl))},
        {"bathymetryBackend", utf8(bathymetryBackend())},
        {"depthContourBackend", utf8(depthContourBackend())},
        {"demBackend", utf8(demBackend())},
        {"eezBackend", utf8(eezBackend())},
        {"dataLayerCrossfadeMs", kDataLayerCrossfadeMs},
        {"terrainExaggeration", kTerrainExaggeration},
        {"mapMinZoom", kMapMinZoom},
        {"mapMaxZoom", kMapMaxZoom},
        {"fitBoundsMaxZoom", kFitBoundsMaxZoom},
        {"fitBoundsPadding", fitBoundsPadding()},
        {"rasterOpacityExpression", Json::parse(kRasterOpacityExpression)},
        {"trueColorRasterOpacityExpression", Json::parse(kTrueColorRasterOpacityExpression)},
        {"clarityRasterOpacityExpression", Json::parse(kClarityRasterOpacityExpression)},
        {"contourLineOpacityExpression", Json::parse(kContourLineOpacityExpression)},
        {"isobathLineOpacityExpression", Json::parse(kIsobathLineOpacityExpression)},
        {"trueColorRasterMaxZoom", kTrueColorRasterMaxZoom},
        {"particles", MapParticleConfig::toBootJson()},
        {"layerIds", MapLayerIds::toBootJson()},
        {"overlayExpressions", MapOverlayExpressions::toBootJson()},
    };
}
