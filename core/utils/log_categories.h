#pragma once

#include <QLoggingCategory>

// One logging category per area, so a user or a developer can turn an area's messages on and
// off (QT_LOGGING_RULES="kelvara.tiles.proxy.debug=true"). Tokens, credentials and request
// headers are never logged in any of them.
Q_DECLARE_LOGGING_CATEGORY(lcApp)               // kelvara.app
Q_DECLARE_LOGGING_CATEGORY(lcAsync)             // kelvara.async: errors escaping detached tasks
Q_DECLARE_LOGGING_CATEGORY(lcConfig)            // kelvara.config
Q_DECLARE_LOGGING_CATEGORY(lcStorage)           // kelvara.storage
Q_DECLARE_LOGGING_CATEGORY(lcNet)               // kelvara.net
Q_DECLARE_LOGGING_CATEGORY(lcL10n)              // kelvara.l10n
Q_DECLARE_LOGGING_CATEGORY(lcTilesUpstream)     // kelvara.tiles.upstream
Q_DECLARE_LOGGING_CATEGORY(lcTilesProxy)        // kelvara.tiles.proxy
Q_DECLARE_LOGGING_CATEGORY(lcTilesConversion)   // kelvara.tiles.conversion
Q_DECLARE_LOGGING_CATEGORY(lcTilesLayers)       // kelvara.tiles.layers
Q_DECLARE_LOGGING_CATEGORY(lcTilesProductivity) // kelvara.tiles.productivity
Q_DECLARE_LOGGING_CATEGORY(lcMap)               // kelvara.map
Q_DECLARE_LOGGING_CATEGORY(lcMapPage)           // kelvara.map.page: the page's console; debug off by default
Q_DECLARE_LOGGING_CATEGORY(lcSettings)          // kelvara.settings
Q_DECLARE_LOGGING_CATEGORY(lcStartup)           // kelvara.startup: the start-up sequence and the web view set-up
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)           // kelvara.updater: the update feed, downloads and their checks
Q_DECLARE_LOGGING_CATEGORY(lcAccount)           // kelvara.account: sign-in, device id, account view model
Q_DECLARE_LOGGING_CATEGORY(lcTeam)              // kelvara.team: team backend, memberships, sharing sync, event channel
Q_DECLARE_LOGGING_CATEGORY(lcMarks)             // kelvara.marks: marked points and routes
Q_DECLARE_LOGGING_CATEGORY(lcSharing)           // kelvara.sharing: GPX files in and out, file intake, sharing
Q_DECLARE_LOGGING_CATEGORY(lcWeather)           // kelvara.weather: the marine forecast
Q_DECLARE_LOGGING_CATEGORY(lcTelemetry)         // kelvara.telemetry
Q_DECLARE_LOGGING_CATEGORY(lcReview)            // kelvara.review
Q_DECLARE_LOGGING_CATEGORY(lcInstruments)       // kelvara.instruments
Q_DECLARE_LOGGING_CATEGORY(lcLocation)          // kelvara.location: own position, device location, breadcrumbs
Q_DECLARE_LOGGING_CATEGORY(lcShell)             // kelvara.shell: the navigation screen and its map feeds
