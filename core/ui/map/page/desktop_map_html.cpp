/*
 * Assembles the text of the map page from constants, deployment settings and the client script of
 * Qt WebChannel. buildDesktopMapHtml appends the parts in the order the browser has to run them:
 * map library, channel, page elements, boot object, page scripts. The parts that come from
 * settings are escaped for the place they land in, mapLibraryUrl for an HTML attribute and
 * bootScriptJson for a script element, while the constants go in as they are. No built text is
 * kept between calls.
 */
#include "core/ui/map/page/desktop_map_html.h"

#include "core/ui/map/page/map_basemap_config.h"
#include "core/ui/map/page/map_page_scripts.h"
#include "core/utils/log_categories.h"

#include <QFile>
#include <QWebChannel>

// This goes into a style element unescaped, so it must not contain a closing style tag. The cursor
// rules carry !important to win over the library's own grab cursors whatever their specificity.
// The particle canvas ignores pointer events so that drags reach the map beneath it.
const std::string_view kDesktopMapCss = R"css(
html, body, #map { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: #00021D; cursor: default !important; }
*, *::before, *::after { cursor: default !important; }
#particles { position: absolute; top: 0; left: 0; width: 100%; height: 100%; pointer-events: none; }
.mapboxgl-canvas-container,
.mapboxgl-canvas-container.mapboxgl-interactive,
.mapboxgl-canvas-container.mapboxgl-interactive:active,
.mapboxgl-canvas { cursor: default !important; }
.mapboxgl-ctrl-top-right { top: 187px; right: 8.5px; }
.mapboxgl-ctrl-top-right .mapboxgl-ctrl { margin: 0; }
.mapboxgl-ctrl-top-right .mapboxgl-ctrl-group { background: transparent; border: none; box-shadow: none; }
.mapboxgl-ctrl-top-right button.mapboxgl-ctrl-compass { width: 34px; height: 34px; background: rgba(0, 0, 0, 0.9); border-radius: 4.25px; transition: opacity 0.2s ease; }
.mapboxgl-ctrl-top-right button.mapboxgl-ctrl-compass:hover { background: rgba(0, 0, 0, 0.9); }
.mapboxgl-ctrl-top-right button.mapboxgl-ctrl-compass .mapboxgl-ctrl-icon { background-image: url("data:image/svg+xml;charset=utf-8,%3Csvg xmlns='http://www.w3.org/2000/svg' width='29' height='29' viewBox='0 0 29 29'%3E%3Cpath d='M10.5 14l4-8 4 8h-8z' fill='%23ffffff'/%3E%3Cpath d='M10.5 16l4 8 4-8h-8z' fill='%23999999'/%3E%3C/svg%3E"); }
.mapboxgl-ctrl-top-right button.mapboxgl-ctrl-compass.compass-faded { opacity: 0; pointer-events: none; }
.mapboxgl-ctrl-bottom-right { margin: 0 10px 22px 0; }
.mapboxgl-ctrl-logo { opacity: 0.3; }
/* The 14 px line lies inside the bottom border, not under it: with the library's border-box, fonts with
   deep descents (the CJK faces a Japanese or Chinese system picks) ran into the border. */
.mapboxgl-ctrl-scale { border-color: rgba(0, 0, 0, 0.55); color: rgba(0, 0, 0, 0.75); background-color: hsla(0, 0%, 100%, 0.75); font-size: 11px; height: 14px; line-height: 14px; box-sizing: content-box; }
.user-location-puck-v3 { width: 20px; height: 28px; pointer-events: none; }
.user-location-puck-v3 svg { display: block; width: 20px; height: 28px; overflow: visible; }
)css";

namespace {

// A view need not end in a null character, so the length is passed along with the pointer.
QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt's WebChannel client library, compiled into the Qt WebChannel module as a resource.
QString webChannelClientScript()
{
    // The script is a resource of the Qt WebChannel library; naming one of its symbols keeps
    // the library linked (and so its resources registered) in every program that builds pages.
    [[maybe_unused]] static const char* const library = QWebChannel::staticMetaObject.className();
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // A missing resource does not stop the build: the empty result leaves the shim alone in its
    // script element, and the rest of the page is unchanged.
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMap) << "Map page: Qt WebChannel client script not found; the page will post nothing";
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString mapLibraryUrl(const DeploymentConfig& config, std::string_view file)
{
    QString base = config.value(DeploymentKey::kMapLibraryBaseUrl);
    // kMapLibraryPath starts with a slash of its own, so a base of "B//" is cut to "B" and
    // "mapbox-gl.js" gives "B/mapbox-gl-js/v3.26.0/mapbox-gl.js".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Escaping comes last, over the joined text, so that a quote or ampersand from the setting
    // cannot end or alter the attribute.
    return (base + fromView(kMapLibraryPath) + QLatin1Char('/') + fromView(file)).toHtmlEscaped();
}

std::string bootScriptJson(const DeploymentConfig& config, const QString& proxyBase)
{
    const std::string json = MapBasemapConfig(config).toBootJson(proxyBase).dump();
    std::string escaped;
    // A lower bound, since each "<" grows from one byte to six.
    escaped.reserve(json.size());
    // Going byte by byte is sound in UTF-8, where no byte of a multi-byte character equals "<".
    for (const char c : json) {
        // "<" only occurs inside JSON strings, where \u003c reads back as the same text.
        if (c == '<')
            escaped += "\\u003c";
        else
            escaped += c;
    }
    return escaped;
}

QString buildDesktopMapHtml(const DeploymentConfig& config, const QString& proxyBase)
{
    QString html;
    // Counted in UTF-16 units. It only spares reallocations; a longer page still grows the string.
    html.reserve(160 * 1024);
    html += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    // A plain script element blocks parsing until it has run, so the library is loaded before the
    // scripts in the body start.
    html += QStringLiteral("<script src=\"") + mapLibraryUrl(config, "mapbox-gl.js") + QStringLiteral("\"></script>\n");
    html += QStringLiteral("<link href=\"") + mapLibraryUrl(config, "mapbox-gl.css")
            + QStringLiteral("\" rel=\"stylesheet\">\n");
    html += QStringLiteral("<style>") + fromView(kDesktopMapCss) + QStringLiteral("</style>\n");
    // The channel to the application: Qt's client library and the shim that offers
    // window.kelvara.postMessage on top of it.
    html += QStringLiteral("<script>\n") + webChannelClientScript() + QLatin1Char('\n')
            + fromView(MapPageScripts::kChannelShim) + QStringLiteral("</script>\n");
    // Both elements stand before the script, so it can find them at once. The canvas follows the
    // map element and is positioned absolutely, which lays it over the map.
    html += QStringLiteral("</head>\n<body>\n<div id=\"map\"></div>\n<canvas id=\"particles\"></canvas>\n<script>\n");
    // The boot object has to be assigned before the page script below can read it.
    html += QStringLiteral("window.__KELVARA_BOOT__ = ") + QString::fromStdString(bootScriptJson(config, proxyBase))
            + QStringLiteral(";\n");
    // One function encloses all three scripts: they share a strict scope, and their top-level
    // names stay off window. They are inserted raw, so none may contain a closing script tag.
    html += QStringLiteral("(function () {\n'use strict';\n") + fromView(MapPageScripts::kCurrentsCodec)
            + fromView(MapPageScripts::kCurrentsAnimation) + fromView(MapPageScripts::kMapPage)
            + QStringLiteral("})();\n");
    html += QStringLiteral("</script>\n</body>\n</html>\n");
    return html;
}
