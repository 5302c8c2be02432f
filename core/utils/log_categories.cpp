#include "core/utils/log_categories.h"

// Every level is on by default, as with the unnamed category before; QT_LOGGING_RULES narrows
// them per area.
Q_LOGGING_CATEGORY(lcApp, "kelvara.app")
Q_LOGGING_CATEGORY(lcAsync, "kelvara.async")
Q_LOGGING_CATEGORY(lcConfig, "kelvara.config")
Q_LOGGING_CATEGORY(lcStorage, "kelvara.storage")
Q_LOGGING_CATEGORY(lcNet, "kelvara.net")
Q_LOGGING_CATEGORY(lcL10n, "kelvara.l10n")
Q_LOGGING_CATEGORY(lcTilesUpstream, "kelvara.tiles.upstream")
Q_LOGGING_CATEGORY(lcTilesProxy, "kelvara.tiles.proxy")
Q_LOGGING_CATEGORY(lcTilesConversion, "kelvara.tiles.conversion")
Q_LOGGING_CATEGORY(lcTilesLayers, "kelvara.tiles.layers")
Q_LOGGING_CATEGORY(lcTilesProductivity, "kelvara.tiles.productivity")
Q_LOGGING_CATEGORY(lcMap, "kelvara.map")
Q_LOGGING_CATEGORY(lcSettings, "kelvara.settings")
Q_LOGGING_CATEGORY(lcStartup, "kelvara.startup")
Q_LOGGING_CATEGORY(lcUpdater, "kelvara.updater")
Q_LOGGING_CATEGORY(lcAccount, "kelvara.account")
Q_LOGGING_CATEGORY(lcTeam, "kelvara.team")
Q_LOGGING_CATEGORY(lcMarks, "kelvara.marks")
Q_LOGGING_CATEGORY(lcTelemetry, "kelvara.telemetry")
Q_LOGGING_CATEGORY(lcReview, "kelvara.review")
