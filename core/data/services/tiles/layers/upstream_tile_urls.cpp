/*
 * Builds tile URL templates by joining a configured base URL, a date folder or query, and a tile
 * coordinate suffix. The bases are read once at construction, and the builders only read them
 * afterwards, so the same arguments give the same URL. Layers served by the imagery endpoint and
 * contour API first map data type and instrument to a product id, then pack it with the date into
 * an encoded query. The productivity builder is the widest: it nests four upstream templates
 * inside one proxy URL, which is why two placeholder styles exist side by side.
 */
#include "core/data/services/tiles/layers/upstream_tile_urls.h"

#include "core/data/content/app_constants.h"
#include "core/utils/deployment_config.h"
#include "core/utils/uri_encoding.h"

#include <QStringList>
#include <QTimeZone>

namespace {

const QString kMapTileSuffixPng = QStringLiteral("/{z}/{x}/{y}.png");
const QString kMapTileSuffixPbf = QStringLiteral("/{z}/{x}/{y}.pbf");

// Only the exact text "pbf" selects vector tiles; other values, including an empty one, fall back
// to PNG.
QString mapTileSuffix(const QString& ext)
{
    return ext == QLatin1String("pbf") ? kMapTileSuffixPbf : kMapTileSuffixPng;
}

} // namespace

// The values are stored as configured. Builders add their own leading slash, so a base that ended
// in one would yield a double slash in the path.
UpstreamTileUrls::UpstreamTileUrls(const DeploymentConfig& config)
    : sstTileBaseUrl(config.value(DeploymentKey::kSstTileBaseUrl))
    , chlTileBaseUrl(config.value(DeploymentKey::kChlTileBaseUrl))
    , aggregationTileBaseUrl(config.value(DeploymentKey::kAggregationTileBaseUrl))
    , terrainDemBaseUrl(config.value(DeploymentKey::kTerrainDemBaseUrl))
    , goesEastSstBaseUrl(config.value(DeploymentKey::kGoesEastSstBaseUrl))
    , goesWestSstBaseUrl(config.value(DeploymentKey::kGoesWestSstBaseUrl))
    , imageryTileBaseUrl(config.value(DeploymentKey::kImageryTileBaseUrl))
    , contourApiBaseUrl(config.value(DeploymentKey::kContourApiBaseUrl))
    , currentsTileBaseUrl(config.value(DeploymentKey::kCurrentsTileBaseUrl))
    , diveVisibilityTileBaseUrl(config.value(DeploymentKey::kDiveVisibilityTileBaseUrl))
    , seaSurfaceHeightTileBaseUrl(config.value(DeploymentKey::kSeaSurfaceHeightTileBaseUrl))
    , mixedLayerDepthTileBaseUrl(config.value(DeploymentKey::kMixedLayerDepthTileBaseUrl))
    , salinityTileBaseUrl(config.value(DeploymentKey::kSalinityTileBaseUrl))
    , salinityRtofsTileBaseUrl(config.value(DeploymentKey::kSalinityRtofsTileBaseUrl))
    , dissolvedOxygenTileBaseUrl(config.value(DeploymentKey::kDissolvedOxygenTileBaseUrl))
{
}

QString UpstreamTileUrls::ymd(const QDateTime& date)
{
    return date.date().toString(QStringLiteral("yyyyMMdd"));
}

// The hour folder is in UTC, so it can fall on another day than ymd() gives: 22:00 on 5 March 2024
// at UTC-5 is "2024030603" here but "20240305" there.
QString UpstreamTileUrls::ymdh(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyyMMddHH"));
}

QString UpstreamTileUrls::isoYmd(const QDateTime& date)
{
    return date.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString UpstreamTileUrls::productId(const QString& dataType, const QString& instrument)
{
    return AppConstants::productId(dataType, instrument).value_or(QString());
}

QString UpstreamTileUrls::verticalDataBackend(const QString& base, const QDateTime& date)
{
    return base + QLatin1Char('/') + ymd(date) + QStringLiteral("/data") + kMapTileSuffixPng;
}

QString UpstreamTileUrls::verticalContoursBackend(const QString& base, const QDateTime& date)
{
    return base + QLatin1Char('/') + ymd(date) + QStringLiteral("/contours") + kMapTileSuffixPbf;
}

QString UpstreamTileUrls::verticalVisualBackend(const QDateTime& date) const
{
    return diveVisibilityTileBaseUrl + QLatin1Char('/') + ymd(date) + QStringLiteral("/visual") + kMapTileSuffixPng;
}

QString UpstreamTileUrls::sssCloudFront(const QString& instrument) const
{
    return instrument == QLatin1String("RTOFS") ? salinityRtofsTileBaseUrl : salinityTileBaseUrl;
}

// RTOFS tiles sit on the same host one folder deeper, "rtofs/20240305" instead of "20240305";
// other instruments share the plain day folder.
QString UpstreamTileUrls::currentsVelocityBackendUrl(const QDateTime& date, const QString& instrument) const
{
    const QString day = instrument == QLatin1String("RTOFS") ? QStringLiteral("rtofs/") + ymd(date) : ymd(date);
    return currentsTileBaseUrl + QLatin1Char('/') + day + kMapTileSuffixPng;
}

QString UpstreamTileUrls::aggregationDataMapboxTemplate(const QDateTime& date) const
{
    return aggregationTileBaseUrl + QLatin1Char('/') + ymd(date) + QStringLiteral("/data") + kMapTileSuffixPng;
}

// Same tiles as aggregationDataMapboxTemplate(), but with placeholders made of letters and
// underscores. They pass through percent-encoding unchanged and are not touched when "{z}", "{x}"
// and "{y}" are filled in the URL around them.
QString UpstreamTileUrls::aggregationDataTemplate(const QDateTime& date) const
{
    return aggregationTileBaseUrl + QLatin1Char('/') + ymd(date) + QStringLiteral("/data/__Z__/__X__/__Y__.png");
}

QString UpstreamTileUrls::sstComposite(const QDateTime& date, const QString& path, const QString& ext) const
{
    return sstTileBaseUrl + QLatin1Char('/') + ymd(date) + QLatin1Char('/') + path + mapTileSuffix(ext);
}

QString UpstreamTileUrls::chlComposite(const QDateTime& date, const QString& path, const QString& ext) const
{
    return chlTileBaseUrl + QLatin1Char('/') + ymd(date) + QLatin1Char('/') + path + mapTileSuffix(ext);
}

QString UpstreamTileUrls::goesSstData(const QString& satellite, const QDateTime& date) const
{
    const QString& base = satellite == QLatin1String("GOES-WEST") ? goesWestSstBaseUrl : goesEastSstBaseUrl;
    // Data tiles lie directly under the hour folder, while the contours below have a folder of
    // their own beneath it.
    return base + QLatin1Char('/') + ymdh(date) + kMapTileSuffixPng;
}

QString UpstreamTileUrls::goesSstContours(const QString& satellite, const QDateTime& date) const
{
    const QString& base = satellite == QLatin1String("GOES-WEST") ? goesWestSstBaseUrl : goesEastSstBaseUrl;
    return base + QLatin1Char('/') + ymdh(date) + QStringLiteral("/contours") + kMapTileSuffixPbf;
}

QString UpstreamTileUrls::gibsRasterBackend(const QString& product, const QString& isoDate) const
{
    const QString query = QStringLiteral("layer=") + product + QStringLiteral("&date=") + isoDate
                          + QStringLiteral("&format=png&level=7");
    // Only the query is encoded: "layer=P&date=2024-03-05" becomes
    // "layer%3DP%26date%3D2024-03-05". The path stays outside the encoding because its braces must
    // remain literal to be filled for each tile.
    return imageryTileBaseUrl + QStringLiteral("/prod/tiles/{z}/{x}/{y}?") + UriEncoding::encodeComponent(query);
}

QString UpstreamTileUrls::gibsContourBackend(const QString& product, const QString& isoDate) const
{
    // The contour API names the day "time" where the imagery endpoint uses "date", and takes no
    // format or level, so the two queries are not interchangeable.
    const QString query = QStringLiteral("layer=") + product + QStringLiteral("&time=") + isoDate;
    return contourApiBaseUrl + QStringLiteral("/prod/tiles/{z}/{x}/{y}?") + UriEncoding::encodeComponent(query);
}

QString UpstreamTileUrls::gibsSstBackend(const QDateTime& date, const QString& instrument) const
{
    // An instrument without a catalogue entry leaves the product empty, and the query starts
    // "layer=&date=".
    return gibsRasterBackend(productId(QStringLiteral("SST"), instrument), isoYmd(date));
}

QString UpstreamTileUrls::gibsSstContourBackend(const QDateTime& date, const QString& instrument) const
{
    return gibsContourBackend(productId(QStringLiteral("SST"), instrument), isoYmd(date));
}

QString UpstreamTileUrls::gibsChlBackend(const QDateTime& date, const QString& instrument) const
{
    return gibsRasterBackend(productId(QStringLiteral("Chl"), instrument), isoYmd(date));
}

QString UpstreamTileUrls::gibsChlContourBackend(const QDateTime& date, const QString& instrument) const
{
    return gibsContourBackend(productId(QStringLiteral("Chl"), instrument), isoYmd(date));
}

QString UpstreamTileUrls::gibsTrueColorBackend(const QDateTime& date, const QString& instrument) const
{
    return gibsRasterBackend(productId(QStringLiteral("True"), instrument), isoYmd(date));
}

QString UpstreamTileUrls::perFishProductivityProxyUrl(const LayerUrlArgs& args, const QString& mode) const
{
    const QString day = ymd(args.date);
    QString routeBase = args.proxyBaseUrl;
    // Only the first "/tiles" is swapped, and 6 is its length: a base ending in "/tiles" then ends
    // in "/productivity", with whatever follows kept. A base without it is used unchanged.
    const qsizetype tilesAt = routeBase.indexOf(QLatin1String("/tiles"));
    if (tilesAt >= 0)
        routeBase.replace(tilesAt, 6, QStringLiteral("/productivity"));

    const QString sst = sstTileBaseUrl + QLatin1Char('/') + day
                        + QStringLiteral("/data_smoothed/__Z__/__X__/__Y__.png");
    const QString chl = chlTileBaseUrl + QLatin1Char('/') + day
                        + QStringLiteral("/data_smoothed/__Z__/__X__/__Y__.png");
    const QString agg = aggregationDataTemplate(args.date);
    // Terrain does not vary by day, so this template has no date folder, unlike the other three.
    const QString dem = terrainDemBaseUrl + QStringLiteral("/tiles/__Z__/__X__/__Y__");

    // The nested templates contain slashes and colons, so each is encoded to stay a single
    // parameter value. The species travels in the instrument field of the arguments.
    QStringList params{
        QStringLiteral("sst=") + UriEncoding::encodeComponent(sst),
        QStringLiteral("chl=") + UriEncoding::encodeComponent(chl),
        QStringLiteral("agg=") + UriEncoding::encodeComponent(agg),
        QStringLiteral("dem=") + UriEncoding::encodeComponent(dem),
        QStringLiteral("fish=") + UriEncoding::encodeComponent(args.instrument),
    };
    // The default mode is left out of the URL, so a visual tile has no "mode" parameter. Other
    // modes are appended without encoding and must therefore be plain words such as "data".
    if (mode != QLatin1String("visual"))
        params << QStringLiteral("mode=") + mode;
    if (args.habitat)
        params << args.habitat->toQueryParams();
    // Two sets of placeholders leave here together: the braces in the path are filled for the tile
    // being requested, while the underscored ones inside the parameters stay for the proxy to
    // fill.
    return routeBase + QStringLiteral("/{z}/{x}/{y}.png?") + params.join(QLatin1Char('&'));
}

// Shares the whole construction with the visual tiles, so the readout samples the same inputs,
// species and envelope as the picture when given the same arguments.
QString UpstreamTileUrls::perFishProductivityReticleUrl(const LayerUrlArgs& args) const
{
    return perFishProductivityProxyUrl(args, QStringLiteral("data"));
}
