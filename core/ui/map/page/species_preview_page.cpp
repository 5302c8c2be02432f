/*
 * Builds the preview page from the struct's position and tile URLs plus the deployment's style and
 * token. html puts these into window.__PREVIEW__, and the fixed page script reads them from there
 * to create the map and stack its layers. key condenses the struct's own fields into one string by
 * which equal previews can be recognised.
 */
#include "core/ui/map/page/species_preview_page.h"

#include "core/ui/map/page/desktop_map_html.h"
#include "core/utils/number_text.h"

#include <nlohmann/json.hpp>

namespace {

// A JSON value as script text, with every "<" written as \u003c so that no value can end the
// script element.
QString scriptJson(const nlohmann::json& value)
{
    const std::string json = value.dump();
    std::string escaped;
    escaped.reserve(json.size());
    for (const char c : json) {
        if (c == '<')
            escaped += "\\u003c";
        else
            escaped += c;
    }
    return QString::fromStdString(escaped);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Layers are added in the load handler because the style accepts none before it has loaded. The
// background is recoloured, or inserted below the first layer if the style has none. Bathymetry
// goes under the country boundaries when that layer exists, otherwise on top, and the productivity
// raster is added last, above everything. Its tiles stop at zoom 9 and are enlarged beyond that.
// The map library takes the centre as longitude, then latitude.
constexpr const char* kPageScript = R"JS(
(function () {
  'use strict';
  var boot = window.__PREVIEW__;
  mapboxgl.accessToken = boot.token;
  var map = new mapboxgl.Map({
    container: 'map',
    accessToken: boot.token,
    style: boot.style,
    center: [boot.longitude, boot.latitude],
    zoom: boot.zoom,
    interactive: false,
    attributionControl: false,
    fadeDuration: 0
  });
  window.previewMap = map;
  map.on('load', function () {
    var layers = (map.getStyle() && map.getStyle().layers) || [];
    var hasBackground = false;
    layers.forEach(function (layer) {
      if (layer.type === 'background') {
        hasBackground = true;
        map.setPaintProperty(layer.id, 'background-color', '#00021D');
        map.setPaintProperty(layer.id, 'background-opacity', 1);
      }
    });
    if (!hasBackground) {
      map.addLayer({ id: 'background', type: 'background', paint: { 'background-color': '#00021D' } },
                   layers.length ? layers[0].id : undefined);
    }
    map.addSource('bathymetry-source', { type: 'raster', tiles: [boot.bathymetryUrl], tileSize: 256, maxzoom: 14 });
    map.addLayer({ id: 'bathymetry-layer', type: 'raster', source: 'bathymetry-source' },
                 map.getLayer('country-boundaries') ? 'country-boundaries' : undefined);
    map.addSource('preview', { type: 'raster', tiles: [boot.productivityUrl], tileSize: 256, maxzoom: 9 });
    map.addLayer({ id: 'preview-layer', type: 'raster', source: 'preview' });
  });
})();
)JS";

// Switching off pointer events makes the page inert to the mouse, in addition to the map's own
// interactive: false.
constexpr const char* kPageCss =
    "html, body, #map { margin: 0; width: 100%; height: 100%; background: #00021D; pointer-events: none; }\n"
    ".mapboxgl-ctrl-logo, .mapboxgl-ctrl-attrib { display: none !important; }\n";

} // namespace

QString SpeciesPreviewPage::key() const
{
    // Latitude 10, longitude -20.5 and zoom 1 start the key as "10.0|-20.5|1.0|". The deployment
    // settings are not part of it, so equal keys mean equal pages only under the same settings.
    return QStringList{NumberText::plain(latitude), NumberText::plain(longitude), NumberText::plain(zoom),
                       bathymetryUrl, productivityUrl}
        .join(QLatin1Char('|'));
}

QString SpeciesPreviewPage::html(const DeploymentConfig& config) const
{
    // This JSON type sorts its keys, which does not matter to a script that reads them by name. A
    // coordinate that is not finite would be written as null.
    const nlohmann::json boot = {
        {"token", utf8(config.value(DeploymentKey::kMapAccessToken))},
        {"style", utf8(config.value(DeploymentKey::kMapStyleUrl))},
        {"latitude", latitude},
        {"longitude", longitude},
        {"zoom", zoom},
        {"bathymetryUrl", utf8(bathymetryUrl)},
        {"productivityUrl", utf8(productivityUrl)},
    };
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    html += QStringLiteral("<script src=\"") + mapLibraryUrl(config, "mapbox-gl.js") + QStringLiteral("\"></script>\n");
    html += QStringLiteral("<link href=\"") + mapLibraryUrl(config, "mapbox-gl.css")
            + QStringLiteral("\" rel=\"stylesheet\">\n");
    // The Latin-1 conversion fits because the style and script constants are pure ASCII; other
    // characters added there would come out garbled.
    html += QStringLiteral("<style>") + QString::fromLatin1(kPageCss) + QStringLiteral("</style>\n");
    // The assignment precedes the page script, which reads window.__PREVIEW__ as soon as it runs,
    // and the map element stands before both.
    html += QStringLiteral("</head>\n<body>\n<div id=\"map\"></div>\n<script>\nwindow.__PREVIEW__ = ")
            + scriptJson(boot) + QStringLiteral(";\n") + QString::fromLatin1(kPageScript)
            + QStringLiteral("</script>\n</body>\n</html>\n");
    return html;
}
