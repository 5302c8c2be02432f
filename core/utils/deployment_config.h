#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Settings that belong to a deployment rather than to the program: every service base URL,
// the map library host, style and access token, the identity provider's region and client id,
// the telemetry collector and credentials, the update feed, support addresses.
// Keys are "group/name" as in config/deployment.example.ini, which documents each one.
class DeploymentConfig {
public:
    DeploymentConfig() = default;
    explicit DeploymentConfig(QHash<QString, QString> values) : _values(std::move(values)) {}

    // Reads the INI file named by `--config FILE` (or `--config=FILE`) in `args`, else by the
    // environment variable KELVARA_CONFIG, else "deployment.ini" in the per-user config folder.
    // A missing or unreadable file gives empty settings and a log line, never a failure.
    static DeploymentConfig load(const QStringList& args);
    static DeploymentConfig fromFile(const QString& path);
    static QString locate(const QStringList& args);

    // The trimmed value, or the empty text when the key is not set.
    QString value(const QString& key) const { return _values.value(key); }
    bool contains(const QString& key) const { return _values.contains(key); }
    void set(const QString& key, const QString& value) { _values.insert(key, value); }
    QStringList keys() const { return _values.keys(); }

    // The base URLs of every upstream the tile pipeline and the map page fetch from
    // (all keys of the "tiles" group and the map library host), non-empty ones only.
    QStringList upstreamBaseUrls() const;

private:
    QHash<QString, QString> _values;
};

// Keys of the deployment settings; group "tiles" holds the upstream tile services.
namespace DeploymentKey {
inline const QString kSstTileBaseUrl = QStringLiteral("tiles/sstTileBaseUrl");
inline const QString kChlTileBaseUrl = QStringLiteral("tiles/chlTileBaseUrl");
inline const QString kAggregationTileBaseUrl = QStringLiteral("tiles/aggregationTileBaseUrl");
inline const QString kTerrainDemBaseUrl = QStringLiteral("tiles/terrainDemBaseUrl");
inline const QString kGoesEastSstBaseUrl = QStringLiteral("tiles/goesEastSstBaseUrl");
inline const QString kGoesWestSstBaseUrl = QStringLiteral("tiles/goesWestSstBaseUrl");
inline const QString kImageryTileBaseUrl = QStringLiteral("tiles/imageryTileBaseUrl");
inline const QString kContourApiBaseUrl = QStringLiteral("tiles/contourApiBaseUrl");
inline const QString kCurrentsTileBaseUrl = QStringLiteral("tiles/currentsTileBaseUrl");
inline const QString kDiveVisibilityTileBaseUrl = QStringLiteral("tiles/diveVisibilityTileBaseUrl");
inline const QString kSeaSurfaceHeightTileBaseUrl = QStringLiteral("tiles/seaSurfaceHeightTileBaseUrl");
inline const QString kMixedLayerDepthTileBaseUrl = QStringLiteral("tiles/mixedLayerDepthTileBaseUrl");
inline const QString kSalinityTileBaseUrl = QStringLiteral("tiles/salinityTileBaseUrl");
inline const QString kSalinityRtofsTileBaseUrl = QStringLiteral("tiles/salinityRtofsTileBaseUrl");
inline const QString kDissolvedOxygenTileBaseUrl = QStringLiteral("tiles/dissolvedOxygenTileBaseUrl");
// Base-map backends of the map page: bathymetry rasters, depth contour vectors and the map
// vendor's tile service (exclusive economic zones); all fetched through the tile proxy.
inline const QString kBathymetryTileBaseUrl = QStringLiteral("tiles/bathymetryTileBaseUrl");
inline const QString kDepthContourTileBaseUrl = QStringLiteral("tiles/depthContourTileBaseUrl");
inline const QString kMapVendorTileBaseUrl = QStringLiteral("tiles/mapVendorTileBaseUrl");

inline const QString kMapLibraryBaseUrl = QStringLiteral("map/libraryBaseUrl");
inline const QString kMapStyleUrl = QStringLiteral("map/styleUrl");
inline const QString kMapAccessToken = QStringLiteral("map/accessToken");
inline const QString kEezTilesetId = QStringLiteral("map/eezTilesetId");

inline const QString kIdentityEndpoint = QStringLiteral("identity/endpoint");
inline const QString kIdentityRegion = QStringLiteral("identity/region");
inline const QString kIdentityClientId = QStringLiteral("identity/clientId");

inline const QString kTeamBackendBaseUrl = QStringLiteral("team/backendBaseUrl");
// The host name of the team events endpoint's HTTP API; the realtime channel's host follows from it.
inline const QString kTeamEventsHost = QStringLiteral("team/eventsHost");
// Optional: the realtime endpoint to open instead of the derived one (wss, or ws to loopback).
inline const QString kTeamRealtimeUrl = QStringLiteral("team/realtimeUrl");

// The trace collector's base address (https; empty turns telemetry off) and its HTTP Basic
// credentials (Base64 of "user:token").
inline const QString kTelemetryCollectorUrl = QStringLiteral("telemetry/collectorUrl");
inline const QString kTelemetryCredentials = QStringLiteral("telemetry/credentials");

inline const QString kUpdateFeedUrl = QStringLiteral("update/feedUrl");

inline const QString kSupportEmail = QStringLiteral("support/email");
inline const QString kPrivacyPolicyUrl = QStringLiteral("support/privacyPolicyUrl");
inline const QString kTermsOfUseUrl = QStringLiteral("support/termsOfUseUrl");

// The marine forecast's three services: the point forecast (JSON), the forecast-zone lookup in
// the reference map, and the zones' plain-text offshore forecasts.
inline const QString kWeatherPointForecastBaseUrl = QStringLiteral("weather/pointForecastBaseUrl");
inline const QString kWeatherZoneLookupBaseUrl = QStringLiteral("weather/zoneLookupBaseUrl");
inline const QString kWeatherOffshoreTextBaseUrl = QStringLiteral("weather/offshoreTextBaseUrl");
inline const QString kWebViewRuntimeDownloadUrl = QStringLiteral("webview/runtimeDownloadUrl");
} // namespace DeploymentKey
