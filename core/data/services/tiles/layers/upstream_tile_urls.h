#pragma once

#include "core/data/models/habitat_envelope.h"
#include "core/data/models/value_range.h"

#include <QDateTime>
#include <QString>

#include <optional>

class DeploymentConfig;

// What a URL override of a layer receives: the date and instrument on screen, the tile
// proxy's base URL ("http://127.0.0.1:<port>/tiles") and, where the caller has them, the
// active mask range and habitat envelope.
struct LayerUrlArgs {
    QDateTime date;
    QString instrument;
    QString proxyBaseUrl;
    std::optional<ValueRange> rangeMask;
    std::optional<HabitatEnvelope> habitat;
};

// The upstream tile URL templates of every raster layer. The fifteen upstream base URLs
// (scheme and host, no trailing slash) come from the deployment configuration ("tiles/...").
// Templates carry "{z}", "{x}", "{y}" for the map library, or "__Z__", "__X__", "__Y__" for
// the proxy's productivity route. Builders never fail: an unknown product gives an empty
// product id and the upstream simply has no tile.
class UpstreamTileUrls {
public:
    UpstreamTileUrls() = default;
    explicit UpstreamTileUrls(const DeploymentConfig& config);

    // Date forms. ymd and isoYmd use the date in its own time zone; ymdh converts to UTC.
    static QString ymd(const QDateTime& date);
    static QString ymdh(const QDateTime& date);
    static QString isoYmd(const QDateTime& date);

    // Upstream product id of a catalogue entry, or "" when the catalogue has none.
    static QString productId(const QString& dataType, const QString& instrument);

    // Day-laid-out CDNs.
    static QString verticalDataBackend(const QString& base, const QDateTime& date);
    static QString verticalContoursBackend(const QString& base, const QDateTime& date);
    QString verticalVisualBackend(const QDateTime& date) const;
    QString sssCloudFront(const QString& instrument) const;
    QString currentsVelocityBackendUrl(const QDateTime& date, const QString& instrument) const;
    QString aggregationDataMapboxTemplate(const QDateTime& date) const;
    QString aggregationDataTemplate(const QDateTime& date) const;

    // Composite CDNs: `path` is the folder after the date ("data", "data_smoothed", "contours").
    QString sstComposite(const QDateTime& date, const QString& path, const QString& ext) const;
    QString chlComposite(const QDateTime& date, const QString& path, const QString& ext) const;
    // Hourly geostationary SST; "GOES-WEST" picks the west CDN, anything else the east one.
    QString goesSstData(const QString& satellite, const QDateTime& date) const;
    QString goesSstContours(const QString& satellite, const QDateTime& date) const;

    // Imagery endpoint and contour API: the upstream query travels percent-encoded as one
    // component so that it survives inside the proxy's "url" parameter.
    QString gibsRasterBackend(const QString& product, const QString& isoDate) const;
    QString gibsContourBackend(const QString& product, const QString& isoDate) const;
    QString gibsSstBackend(const QDateTime& date, const QString& instrument) const;
    QString gibsSstContourBackend(const QDateTime& date, const QString& instrument) const;
    QString gibsChlBackend(const QDateTime& date, const QString& instrument) const;
    QString gibsChlContourBackend(const QDateTime& date, const QString& instrument) const;
    QString gibsTrueColorBackend(const QDateTime& date, const QString& instrument) const;

    // The per-species productivity tile template of the proxy's "/productivity" route.
    // Parameters in order: sst, chl, agg, dem, fish (each percent-encoded), then "mode=" when
    // the mode is not "visual", then the envelope's twelve pairs when one is given. The range
    // mask is accepted and not used: the habitat envelope alone shapes these tiles.
    QString perFishProductivityProxyUrl(const LayerUrlArgs& args, const QString& mode = QStringLiteral("visual")) const;
    // The same in mode "data": value tiles for the point readout.
    QString perFishProductivityReticleUrl(const LayerUrlArgs& args) const;

    QString sstTileBaseUrl;
    QString chlTileBaseUrl;
    QString aggregationTileBaseUrl;
    QString terrainDemBaseUrl;
    QString goesEastSstBaseUrl;
    QString goesWestSstBaseUrl;
    QString imageryTileBaseUrl;
    QString contourApiBaseUrl;
    QString currentsTileBaseUrl;
    QString diveVisibilityTileBaseUrl;
    QString seaSurfaceHeightTileBaseUrl;
    QString mixedLayerDepthTileBaseUrl;
    QString salinityTileBaseUrl;
    QString salinityRtofsTileBaseUrl;
    QString dissolvedOxygenTileBaseUrl;
};
