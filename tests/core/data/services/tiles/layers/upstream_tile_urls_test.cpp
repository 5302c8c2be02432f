/*
 * Checks the exact strings that UpstreamTileUrls builds from a deployment configuration, without
 * sending a request. The tests take their builder from one helper that gives each configured base
 * its own host, so a mixed-up key shows in the result. A table covers the plain templates, and
 * separate tests cover time zones and the productivity URLs, which nest encoded upstream templates
 * inside a proxy URL. Comparing whole strings fixes parameter order and escaping along with the
 * content.
 */
#include "core/data/services/tiles/layers/upstream_tile_urls.h"

#include "core/utils/deployment_config.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Each key gets a different host, so a builder that read the wrong key would produce a visibly
// wrong URL. A new base address needs a host of its own here to keep that property.
UpstreamTileUrls testUrls()
{
    DeploymentConfig config;
    config.set(DeploymentKey::kSstTileBaseUrl, QStringLiteral("https://sst.test"));
    config.set(DeploymentKey::kChlTileBaseUrl, QStringLiteral("https://chl.test"));
    config.set(DeploymentKey::kAggregationTileBaseUrl, QStringLiteral("https://agg.test"));
    config.set(DeploymentKey::kTerrainDemBaseUrl, QStringLiteral("https://dem.test"));
    config.set(DeploymentKey::kGoesEastSstBaseUrl, QStringLiteral("https://goes-east.test"));
    config.set(DeploymentKey::kGoesWestSstBaseUrl, QStringLiteral("https://goes-west.test"));
    config.set(DeploymentKey::kImageryTileBaseUrl, QStringLiteral("https://imagery.test"));
    config.set(DeploymentKey::kContourApiBaseUrl, QStringLiteral("https://contours.test"));
    config.set(DeploymentKey::kCurrentsTileBaseUrl, QStringLiteral("https://currents.test"));
    config.set(DeploymentKey::kDiveVisibilityTileBaseUrl, QStringLiteral("https://vis.test"));
    config.set(DeploymentKey::kSeaSurfaceHeightTileBaseUrl, QStringLiteral("https://ssh.test"));
    config.set(DeploymentKey::kMixedLayerDepthTileBaseUrl, QStringLiteral("https://mld.test"));
    config.set(DeploymentKey::kSalinityTileBaseUrl, QStringLiteral("https://sss.test"));
    config.set(DeploymentKey::kSalinityRtofsTileBaseUrl, QStringLiteral("https://sss-rtofs.test"));
    config.set(DeploymentKey::kDissolvedOxygenTileBaseUrl, QStringLiteral("https://oxygen.test"));
    return UpstreamTileUrls(config);
}

// Midnight one hour ahead of UTC is still 23:00 on 2 March in UTC. A builder that converted to UTC
// before writing the day would give 20260302 instead of 20260303.
const QDateTime kMarch3{QDate(2026, 3, 3), QTime(0, 0), QTimeZone(3600)};
// The path ends in /tiles on purpose: the productivity builder replaces that ending with
// /productivity.
const QString kProxy = QStringLiteral("http://127.0.0.1:5555/tiles");

struct UrlCase {
    // Printed when a row does not match, since the long URLs alone make it hard to tell which row
    // failed.
    const char* name;
    QString actual;
    QString expected;
};

} // namespace

TEST(UpstreamTileUrls, BuildersWriteTheirTemplates)
{
    const UpstreamTileUrls u = testUrls();
    // Placeholders stay unfilled in the results: {z} style in most templates, __Z__ style in the
    // aggregation template for productivity. In the imagery and contour queries the inner = and &
    // are written as %3D and %26, so the whole list travels as one query component. Model names
    // match by exact case, so "rtofs" falls back to the default salinity host. An unknown product
    // still yields a URL, with nothing after layer%3D.
    const UrlCase cases[] = {
        {"vertical data", UpstreamTileUrls::verticalDataBackend(u.seaSurfaceHeightTileBaseUrl, kMarch3),
         "https://ssh.test/20260303/data/{z}/{x}/{y}.png"},
        {"vertical contours", UpstreamTileUrls::verticalContoursBackend(u.mixedLayerDepthTileBaseUrl, kMarch3),
         "https://mld.test/20260303/contours/{z}/{x}/{y}.pbf"},
        {"visibility picture", u.verticalVisualBackend(kMarch3), "https://vis.test/20260303/visual/{z}/{x}/{y}.png"},
        {"currents NEMO", u.currentsVelocityBackendUrl(kMarch3, "NEMO"),
         "https://currents.test/20260303/{z}/{x}/{y}.png"},
        {"currents RTOFS", u.currentsVelocityBackendUrl(kMarch3, "RTOFS"),
         "https://currents.test/rtofs/20260303/{z}/{x}/{y}.png"},
        {"salinity RTOFS", u.sssCloudFront("RTOFS"), "https://sss-rtofs.test"},
        {"salinity other case", u.sssCloudFront("rtofs"), "https://sss.test"},
        {"salinity NEMO", u.sssCloudFront("NEMO"), "https://sss.test"},
        {"aggregation map", u.aggregationDataMapboxTemplate(kMarch3), "https://agg.test/20260303/data/{z}/{x}/{y}.png"},
        {"aggregation productivity", u.aggregationDataTemplate(kMarch3),
         "https://agg.test/20260303/data/__Z__/__X__/__Y__.png"},
        {"imagery SST", u.gibsSstBackend(kMarch3, "MODIS-A Night"),
         "https://imagery.test/prod/tiles/{z}/{x}/{y}?"
         "layer%3DMODIS_Aqua_L2_Sea_Surface_Temp_Night%26date%3D2026-03-03%26format%3Dpng%26level%3D7"},
        {"contour API SST", u.gibsSstContourBackend(kMarch3, "AVHRR-B"),
         "https://contours.test/prod/tiles/{z}/{x}/{y}?"
         "layer%3DAVHRR_MetOp-B_L3U_Sea_Surface_Temperature%26time%3D2026-03-03"},
        {"imagery chlorophyll", u.gibsChlBackend(kMarch3, "PACE"),
         "https://imagery.test/prod/tiles/{z}/{x}/"
         "{y}?layer%3DOCI_PACE_Chlorophyll_a%26date%3D2026-03-03%26format%3Dpng%26level%3D7"},
        {"imagery true colour", u.gibsTrueColorBackend(kMarch3, "SNPP"),
         "https://imagery.test/prod/tiles/{z}/{x}/{y}?"
         "layer%3DVIIRS_SNPP_CorrectedReflectance_TrueColor%26date%3D2026-03-03%26format%3Dpng%26level%3D7"},
        {"unknown product is empty", u.gibsSstBackend(kMarch3, "No Such Satellite"),
         "https://imagery.test/prod/tiles/{z}/{x}/{y}?layer%3D%26date%3D2026-03-03%26format%3Dpng%26level%3D7"},
    };
    for (const UrlCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(UpstreamTileUrls, DateFormsUseOwnZoneExceptTheUtcHour)
{
    // 23:30 in a zone eight hours behind UTC is 07:30 UTC on the next day.
    const QDateTime lateEvening(QDate(2026, 3, 3), QTime(23, 30), QTimeZone(-8 * 3600));
    const UpstreamTileUrls u = testUrls();
    // The two day forms keep the calendar day of the value's own zone, so 23:30 on 3 March stays
    // the 3rd.
    EXPECT_EQ(UpstreamTileUrls::ymd(lateEvening), "20260303");
    EXPECT_EQ(UpstreamTileUrls::isoYmd(lateEvening), "2026-03-03");
    // The hourly form converts to UTC first and drops the minutes: 23:30 plus eight hours is 07:30
    // on the 4th, written as 2026030407. Both the day and the hour therefore differ from the local
    // ones.
    EXPECT_EQ(UpstreamTileUrls::ymdh(lateEvening), "2026030407");
    EXPECT_EQ(u.goesSstData("GOES-EAST", lateEvening), "https://goes-east.test/2026030407/{z}/{x}/{y}.png");
    EXPECT_EQ(u.goesSstData("GOES-WEST", lateEvening), "https://goes-west.test/2026030407/{z}/{x}/{y}.png");
    // A name that is neither satellite falls back to the east host instead of giving an empty URL.
    EXPECT_EQ(u.goesSstData("anything", lateEvening), "https://goes-east.test/2026030407/{z}/{x}/{y}.png");
    EXPECT_EQ(u.goesSstContours("GOES-WEST", lateEvening),
              "https://goes-west.test/2026030407/contours/{z}/{x}/{y}.pbf");
}

TEST(UpstreamTileUrls, PerSpeciesProductivityParametersInOrder)
{
    const UpstreamTileUrls u = testUrls();
    // The upstream templates are percent-encoded to fit inside a query, with : as %3A and / as
    // %2F. The __Z__ placeholders have only letters and underscores, so they pass through encoding
    // unchanged, where braces would be escaped. The dem entry has neither a date nor a file
    // extension.
    const QString fixedPart = QStringLiteral(
        "http://127.0.0.1:5555/productivity/{z}/{x}/{y}.png?"
        "sst=https%3A%2F%2Fsst.test%2F20260303%2Fdata_smoothed%2F__Z__%2F__X__%2F__Y__.png"
        "&chl=https%3A%2F%2Fchl.test%2F20260303%2Fdata_smoothed%2F__Z__%2F__X__%2F__Y__.png"
        "&agg=https%3A%2F%2Fagg.test%2F20260303%2Fdata%2F__Z__%2F__X__%2F__Y__.png"
        "&dem=https%3A%2F%2Fdem.test%2Ftiles%2F__Z__%2F__X__%2F__Y__"
        "&fish=wahoo");

    LayerUrlArgs args{.date = kMarch3, .instrument = "wahoo", .proxyBaseUrl = kProxy};
    const QString visual = u.perFishProductivityProxyUrl(args);
    EXPECT_EQ(visual, fixedPart);
    // The nested URLs hold no bare & or ?, so splitting the query gives exactly sst, chl, agg, dem
    // and fish. With no habitat set, no envelope parameters follow.
    EXPECT_EQ(visual.section('?', 1).split('&').size(), 5);

    // The range mask does not shape productivity tiles.
    args.rangeMask = ValueRange{1, 2};
    EXPECT_EQ(u.perFishProductivityProxyUrl(args), fixedPart);

    // The initialiser is positional, and its twelve values appear in the same order in the string
    // below. Whole numbers are written with one decimal, so 10 becomes 10.0, while 0.05 keeps its
    // digits.
    args.habitat = HabitatEnvelope{10, 17, 21, 24, 0.05, 0.1, 0.35, 1.75, 25, 0.6, 0.7, 0.8};
    const QString envelope = QStringLiteral(
        "sstTypMin=10.0&sstIdealMin=17.0&sstIdealMax=21.0&sstTypMax=24.0&chlTypMin=0.05&chlIdealMin=0.1"
        "&chlIdealMax=0.35&chlTypMax=1.75&depthMin=25.0&aggFloor=0.6&aggSat=0.7&structFloor=0.8");
    // The reticle URL puts mode=data between the fixed part and the envelope. The range mask set
    // above is still in place and must not show up here either.
    EXPECT_EQ(u.perFishProductivityReticleUrl(args), fixedPart + "&mode=data&" + envelope);
    // Asking for "visual" adds no mode parameter, so the envelope follows the fixed part directly.
    EXPECT_EQ(u.perFishProductivityProxyUrl(args, "visual"), fixedPart + "&" + envelope);
}

TEST(UpstreamTileUrls, ProductivityDemIgnoresDateAndBaseWithoutTilesIsKept)
{
    const UpstreamTileUrls u = testUrls();
    // This base does not end in /tiles, so nothing is replaced and the tile path is appended to it
    // as it stands.
    const LayerUrlArgs march{.date = kMarch3, .instrument = "mahi", .proxyBaseUrl = "http://127.0.0.1:1/other"};
    const LayerUrlArgs june{.date = QDateTime(QDate(2025, 6, 1), QTime(12, 0)),
                            .instrument = "mahi",
                            .proxyBaseUrl = "http://127.0.0.1:1/other"};
    // Picks the dem parameter out of the query, which works because the nested URLs have their own
    // separators encoded. Without such a parameter it returns an empty string.
    const auto demOf = [](const QString& url) {
        for (const QString& p : url.section('?', 1).split('&')) {
            if (p.startsWith("dem="))
                return p;
        }
        return QString();
    };
    // Comparing with the literal first matters: two URLs that both lacked the parameter would
    // still satisfy the equality check that follows.
    EXPECT_EQ(demOf(u.perFishProductivityProxyUrl(march)),
              "dem=https%3A%2F%2Fdem.test%2Ftiles%2F__Z__%2F__X__%2F__Y__");
    EXPECT_EQ(demOf(u.perFishProductivityProxyUrl(march)), demOf(u.perFishProductivityProxyUrl(june)));
    EXPECT_TRUE(u.perFishProductivityProxyUrl(march).startsWith("http://127.0.0.1:1/other/{z}/{x}/{y}.png?sst="));
}
