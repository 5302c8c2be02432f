#pragma once

#include "core/utils/deployment_config.h"

#include <QString>

#include <string_view>

// The page stylesheet of the map page. Selectors of the map library's controls are the
// library's class names; 187, 8.5, 34 and 4.25 px put the compass directly below the
// zoom-to-own-position button at the default interface scale (0.85).
extern const std::string_view kDesktopMapCss;

// The map library version the page loads from the configured library host.
inline constexpr std::string_view kMapLibraryPath = "/mapbox-gl-js/v3.26.0";

// The address of one file of the map library ("mapbox-gl.js") on the configured library host,
// escaped for an HTML attribute.
QString mapLibraryUrl(const DeploymentConfig& config, std::string_view file);

// The whole map page as one HTML text: the map library, the page stylesheet, the channel
// shim over Qt WebChannel, the boot object and the page script. `proxyBase` is the local
// tile proxy's tile base URL ("http://127.0.0.1:<port>/tiles"); it is echoed back by the
// page's "styleLoaded" message.
QString buildDesktopMapHtml(const DeploymentConfig& config, const QString& proxyBase);

// The boot object as script text: JSON with every "<" written as \u003c, so that no value
// can end the script element that holds it.
std::string bootScriptJson(const DeploymentConfig& config, const QString& proxyBase);
