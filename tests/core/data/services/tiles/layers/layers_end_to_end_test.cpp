// Value, depth and availability readouts end to end: the services ask the real tile proxy on
// loopback, which fetches from a scripted fake upstream.
#include "core/data/content/app_constants.h"
#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/layers/data_availability_service.h"
#include "core/data/services/tiles/layers/data_point_value_service.h"
#include "core/data/services/tiles/layers/depth_point_value_service.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace std::chrono_literals;

// A tile that is (0, 0, 0, 0) everywhere but at one pixel.
QByteArray tileWithPixel(int px, int py, int r, int g, int b, int a)
{
    // Starting from a transparent image means the other pixels have alpha 0, which the 16-bit
    // decoders read as no data. The coordinates must lie in 0 to 255, since the pointer is written
    // through directly as four bytes in R, G, B, A order.
    RgbaImage image = RgbaImage::transparent(256, 256);
    std::uint8_t* p = image.pixel(px, py);
    p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = std::uint8_t(a);
    return PngCodec::encodeRgba8(image).value();
}

// The body goes out under a PNG label whatever it holds. The availability tests rely on this and
// send plain runs of one letter, where only the length counts.
HttpRoute png(const QByteArray& body)
{
    return {.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = body};
}

// The position at the centre of pixel (px, py) of tile (column, row) at zoom z, by the inverse
// Web Mercator projection.
GeoPoint pointAt(int z, int column, int row, int px, int py)
{
    // There are 2^z tiles along each axis. Adding 0.5 aims at the middle of the pixel, so a small
    // rounding error on the way back cannot land in its neighbour. For tile 6/10/20 and pixel
    // (100, 50), xw is 10 + 100.5 / 256 = 10.3926 of 64 tiles, a longitude of about -121.54.
    const double n = std::ldexp(1.0, z);
    const double xw = column + (px + 0.5) / 256;
    const double yw = row + (py + 0.5) / 256;
    const double lon = xw / n * 360 - 180;
    // Rows count from the north, so 1 - 2 * yw / n runs from +1 at the top edge to -1 at the
    // bottom. With yw = 20.1973 of 64 it is 0.3688, which gives a latitude of about 55.15.
    const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * yw / n))) * 180 / std::numbers::pi;
    return {.lat = lat, .lon = lon};
}

// gtest builds a new fixture for each test, so the proxy and the recorded requests start afresh
// there. Inside one test they carry on from case to case, which is why the loops below clear the
// requests and keep their tile addresses apart.
class LayersEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on to
        // use the table while it is still null.
        ASSERT_EQ(proxy.start().error(), QString());
        UpstreamTileUrls urls;
        const QString base = proxy.upstream.baseUrl();
        // With one base for all layers, only the path tells them apart. Two layers with the same
        // path pattern, such as SST from NASA/JPL and SSS, would ask for the same URL for the same
        // date and tile.
        for (QString* field :
             {&urls.sstTileBaseUrl, &urls.chlTileBaseUrl, &urls.aggregationTileBaseUrl, &urls.terrainDemBaseUrl,
              &urls.goesEastSstBaseUrl, &urls.goesWestSstBaseUrl, &urls.imageryTileBaseUrl, &urls.contourApiBaseUrl,
              &urls.currentsTileBaseUrl, &urls.diveVisibilityTileBaseUrl, &urls.seaSurfaceHeightTileBaseUrl,
              &urls.mixedLayerDepthTileBaseUrl, &urls.salinityTileBaseUrl, &urls.salinityRtofsTileBaseUrl,
              &urls.dissolvedOxygenTileBaseUrl})
            *field = base;
        table = std::make_unique<RasterLayerTable>(urls);
    }

    QString proxyBase() const { return proxy.service->baseUrl(); }

    // The layer must have an entry in the table, as the lookup is dereferenced at once. A missing
    // instrument is passed on as an empty string. The URL that comes back still holds {z}, {x} and
    // {y}, which the service fills in once it has chosen a tile.
    QString readoutUrl(const QString& layer, const std::optional<QString>& instrument, const QDateTime& date)
    {
        return table->specFor(layer, instrument)
            ->readoutUrl({.date = date, .instrument = instrument.value_or(QString()), .proxyBaseUrl = proxyBase()});
    }

    // Paths come in the order the upstream recorded them, counted from the last clearRequests. A
    // tile the proxy answers from its cache never reaches the upstream, so it leaves no path here.
    QList<QByteArray> upstreamPaths() const
    {
        QList<QByteArray> out;
        for (const RecordedRequest& r : proxy.upstream.requests())
            out << r.path;
        return out;
    }

    // With the decode/colorize branch, so palette layers are read from transcoded tiles.
    ProxyHarness proxy{
        [](TileProxyOptions& options) { options.routeHandlers.push_back(ConvertedTileRouteHandler::factory()); }};
    // Held by pointer because it is built in SetUp, once the base URL has been read, and because a
    // test may swap in a table with other base URLs.
    std::unique_ptr<RasterLayerTable> table;
};

// No zone is given, so this is midnight in local time. That suits daily layers, whose path takes
// the calendar date as it stands: 20260303.
const QDateTime kMarch3{QDate(2026, 3, 3), QTime(0, 0)};

} // namespace

TEST_F(LayersEndToEndTest, ValueAtPointReadsThePixelUnderThePoint)
{
    // Map zoom 7.5 on an SST layer reads a zoom-6 tile. Only pixel (100, 50) of tile 6/10/20
    // holds a value, so any addressing slip reads nothing.
    const GeoPoint point = pointAt(6, 10, 20, 100, 50);
    // The column comes before the row in the path. Zoom 7.5 rounds to 8 and is then held to 6, the
    // highest zoom an SST readout uses.
    proxy.upstream.setRoute("/20260303/data/6/10/20.png", png(tileWithPixel(100, 50, 128, 0, 0, 255)));
    DataPointValueService service(*table);
    const auto outcome = finishTask(service.valueAtPoint(readoutUrl("SST", "NASA/JPL Composite", kMarch3), "SST",
                                                         QString("NASA/JPL Composite"), point, 7.5));
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->ok()) << outcome->error().toStdString();
    ASSERT_TRUE(outcome->value().has_value());
    // Red is the high byte and green the low one: 128 * 256 + 0 = 32768 of 65535, a little over
    // half of the 58 degree span above 32, or about 61.0004. This layer's readout tile is passed
    // on without conversion, so the value can be compared directly.
    EXPECT_DOUBLE_EQ(outcome->value()->value, 32 + 32768.0 / 65535.0 * 58);
    EXPECT_EQ(outcome->value()->status, DataPointRangeStatus::inRange);
}

// Each row serves one colour over the whole tile, so this test covers the decoder, the range
// status and the choice of zoom, while the exact pixel is left to the test above.
TEST_F(LayersEndToEndTest, ValueAtPointPerDecoderWithRangeStatus)
{
    // The rows also cover the zoom limits: salinity at map zoom 2 is read from zoom 3, and
    // currents at 7.5 from zoom 8. A value exactly at an end of its range is reported as outside:
    // 65535 decodes to 90 for SST and counts as above, with 90 as the bound.
    struct Case {
        const char* name;
        QString layer;
        std::optional<QString> instrument;
        double mapZoom;
        // The prefix stops at the zoom, because column and row follow from the one position that
        // all rows share.
        QByteArray upstreamTilePrefix; // "/<date path>/<z>/"
        std::array<int, 4> pixel;
        // Empty means a successful answer with no value, not an error. A result written with just
        // a value keeps the type's default status and bound, and these are compared too.
        std::optional<DataPointResult> expected;
        // Palette layers come back through the proxy's 16-bit transcoding: within one step.
        double tolerance = 1e-9;
    };
    // Every row reads a tile address of its own: the proxy caches by upstream URL, and all bases
    // point at the same fake upstream.
    const Case cases[] = {
        {"SST top of the encoding",
         "SST",
         "Smoothed",
         7.5,
         "/20260303/data_smoothed/6/",
         {255, 255, 0, 255},
         DataPointResult{90, DataPointRangeStatus::above, 90}},
        {"SST bottom of the encoding",
         "SST",
         "GOES-WEST",
         4.4,
         "/2026030300/4/",
         {0, 0, 0, 255},
         DataPointResult{32, DataPointRangeStatus::below, 32}},
        {"SST no data", "SST", "Smoothed", 5, "/20260303/data_smoothed/5/", {200, 10, 0, 0}, std::nullopt},
        {"salinity", "SSS", "NEMO", 2, "/20260303/data/3/", {128, 0, 0, 255}, DataPointResult{32768.0 / 65535.0 * 50}},
        {"mixed layer depth log scale",
         "Mixed Layer Depth",
         "NEMO",
         6,
         "/20260303/data/6/",
         {255, 255, 0, 255},
         DataPointResult{std::pow(10.0, 3.0), DataPointRangeStatus::above, 1000}},
        {"dive visibility float",
         "Dive Visibility",
         std::nullopt,
         4,
         "/20260303/data/4/",
         {64, 32, 0, 0},
         DataPointResult{2.5 / 1.5}},
        {"currents at zoom 8",
         "Currents",
         "NEMO",
         7.5,
         "/20260303/8/",
         {0x3C, 0x00, 0x3C, 0x00},
         DataPointResult{std::sqrt(2.0)}},
        {"currents at zoom 1",
         "Currents",
         "RTOFS",
         1.2,
         "/rtofs/20260303/1/",
         {0x3C, 0x00, 0x00, 0x00},
         DataPointResult{1.0}},
        {"true colour has no value", "True", "SNPP", 5, "/prod/tiles/5/", {10, 20, 30, 255}, std::nullopt},
        // Palette colours: "45,156,233" is 60.2 °F, "0,255,0" is 0.461 mg/m³; white is no colour
        // of the palette and stays transparent.
        {"SST palette",
         "SST",
         "MODIS-A Day",
         4,
         "/prod/tiles/4/",
         {45, 156, 233, 255},
         DataPointResult{60.2},
         58.0 / 65535},
        {"SST palette off the palette", "SST", "AVHRR-B", 4, "/prod/tiles/4/", {255, 255, 255, 255}, std::nullopt},
        {"chlorophyll palette", "Chl", "MODIS-A", 6, "/prod/tiles/6/", {0, 255, 0, 255}, DataPointResult{0.461}, 1e-4},
    };
    // The zone matters for the hourly GOES-WEST row, whose path carries the hour in UTC:
    // 2026030300. Midnight in another zone would give another hour there, and often another day.
    const QDateTime utcMidnight(QDate(2026, 3, 3), QTime(0, 0), QTimeZone::utc());
    for (const Case& c : cases) {
        // Cleared for each row so that the count of one fetch further down speaks of this row
        // alone.
        proxy.upstream.clearRequests();
        // The handler stays installed after this iteration ends, so it holds its own copy of the
        // bytes instead of a reference into the table of cases.
        const auto pixel = c.pixel;
        // Every path gets the same tile, so a request for the wrong tile still decodes well. Only
        // the check of the path prefix notices it.
        proxy.upstream.setHandler(
            [pixel](const RecordedRequest&) { return png(uniformTilePng(pixel[0], pixel[1], pixel[2], pixel[3])); });
        DataPointValueService service(*table);
        const QString url = readoutUrl(c.layer, c.instrument, utcMidnight);
        const auto outcome = finishTask(
            service.valueAtPoint(url, c.layer, c.instrument, {.lat = 38.5, .lon = -70.25}, c.mapZoom));
        ASSERT_TRUE(outcome.has_value()) << c.name;
        ASSERT_TRUE(outcome->ok()) << c.name << ": " << outcome->error().toStdString();
        // Both sides must agree on whether there is a value before the block below dereferences
        // the outcome.
        ASSERT_EQ(outcome->value().has_value(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_NEAR(outcome->value()->value, c.expected->value, c.tolerance) << c.name;
            EXPECT_EQ(outcome->value()->status, c.expected->status) << c.name;
            EXPECT_EQ(outcome->value()->bound, c.expected->bound) << c.name;
        }
        const QList<QByteArray> paths = upstreamPaths();
        // One readout costs exactly one fetch. A row that reused an earlier row's address would be
        // served from the cache and show up here as zero. The assertion also guards the call to
        // first().
        ASSERT_EQ(paths.size(), 1) << c.name;
        EXPECT_TRUE(paths.first().startsWith(c.upstreamTilePrefix)) << c.name << ": " << paths.first().toStdString();
    }
}

// A missing tile and an unreadable one both count as no value, with the outcome still ok. A
// request that cannot reach the proxy is an error with a text.
TEST_F(LayersEndToEndTest, ValueAtPointWithoutATileOrWithoutAProxy)
{
    DataPointValueService service(*table);
    // Zoom 6 gets a 404 and zoom 5 a body that is no PNG despite its header. The search for "/6/"
    // does not catch the second case, since (10, 10) at zoom 5 lies in tile 5/16/15.
    proxy.upstream.setHandler([](const RecordedRequest& r) {
        if (r.path.contains("/6/"))
            return HttpRoute{.status = 404, .body = "no tile"};
        return HttpRoute{.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = "<html>not a png</html>"};
    });
    const QString url = readoutUrl("SST", "Smoothed", kMarch3);
    for (double zoom : {6.0, 5.0}) {
        const auto outcome = finishTask(
            service.valueAtPoint(url, "SST", QString("Smoothed"), {.lat = 10, .lon = 10}, zoom));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->ok()) << zoom << ": " << outcome->error().toStdString();
        EXPECT_FALSE(outcome->value().has_value()) << zoom;
    }

    // Port 1 on loopback: nothing listens, the request itself fails and says so.
    QString unreachable = url;
    // Only the proxy's part of the URL changes. The upstream address in its query stays as it was,
    // so the failure comes from the first hop.
    unreachable.replace(proxyBase(), "http://127.0.0.1:1/tiles");
    const auto refused = finishTask(
        service.valueAtPoint(unreachable, "SST", QString("Smoothed"), {.lat = 10, .lon = 10}, 5));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok());
    EXPECT_FALSE(refused->error().isEmpty());
}

// Depth tiles take the plain route, and their three colour bytes must arrive unchanged: one step
// of red alone is worth 6553.6 m.
TEST_F(LayersEndToEndTest, DepthAtPointThroughThePassThroughRoute)
{
    // Map zoom 12 is held to 9, 0.4 rounds down to 0, and 3 is used as it is. The third colour
    // encodes exactly 0 m, which is answered as no depth.
    struct Case {
        double mapZoom;
        std::array<int, 3> rgb;
        std::optional<double> expected;
        QByteArray prefix;
    };
    const Case cases[] = {
        {12, {1, 134, 160}, 6000.0, "/bathy/9/"},
        {0.4, {2, 112, 246}, 1.0, "/bathy/0/"},
        {3, {2, 113, 0}, std::nullopt, "/bathy/3/"},
    };
    // One service and one URL serve all the rows. Their zooms differ, so each reads another tile
    // and none is answered from the proxy's cache.
    DepthPointValueService service;
    const QString url = RasterLayerSpec::proxyWrapPng(proxyBase(), proxy.upstream.baseUrl() + "/bathy/{z}/{x}/{y}.png");
    for (const Case& c : cases) {
        proxy.upstream.clearRequests();
        const auto rgb = c.rgb;
        proxy.upstream.setHandler(
            [rgb](const RecordedRequest&) { return png(uniformTilePng(rgb[0], rgb[1], rgb[2], 255)); });
        const auto outcome = finishTask(service.depthAtPoint(url, {.lat = 38.5, .lon = -70.25}, c.mapZoom));
        ASSERT_TRUE(outcome.has_value()) << c.mapZoom;
        ASSERT_TRUE(outcome->ok()) << c.mapZoom << ": " << outcome->error().toStdString();
        ASSERT_EQ(outcome->value().has_value(), c.expected.has_value()) << c.mapZoom;
        if (c.expected) {
            EXPECT_NEAR(*outcome->value(), *c.expected, 1e-9) << c.mapZoom; // 0.1 × v is not exact in binary
        }
        ASSERT_EQ(upstreamPaths().size(), 1);
        EXPECT_TRUE(upstreamPaths().first().startsWith(c.prefix)) << upstreamPaths().first().toStdString();
    }
}

namespace {

// Runs the search for the newest available date against the fake upstream, with local time set to
// UTC so that the service's dates and the test's own fall on the same days.
class AvailabilityTest : public LayersEndToEndTest {
protected:
    // Dates of the probes, in the order the upstream saw them.
    QStringList probedDates() const
    {
        // Splitting "/20260303/data/0/0/0.png" at the slashes gives an empty first part, so the
        // date is at index 1. This holds only while the base URL has no path of its own; with one,
        // index 1 would be that path.
        QStringList out;
        for (const QByteArray& p : upstreamPaths())
            out << QString::fromUtf8(p.split('/').value(1));
        return out;
    }

    // Handed to the service as a callback, so the port is looked up when the service asks and not
    // fixed when it is built.
    std::optional<int> port() const { return proxy.service->currentPort(); }

    // Expected dates are built as local midnights of UTC days. Under another zone they would be
    // different instants from the UTC midnights meant here.
    ScopedTimeZone utc{TestZones::kUtc};
};

// The day comes from the clock that is also given to the service, so both have the same idea of
// today.
QDate today(const Clock& clock)
{
    return QDateTime::fromMSecsSinceEpoch(clock.nowMillis(), QTimeZone::utc()).date();
}

} // namespace

// A day counts as available when its 0/0/0 tile answers with more than 500 bytes. The bodies here
// are no images, so size and status decide, not content.
TEST_F(AvailabilityTest, NewestDailyTileOverFiveHundredBytes)
{
    const QDate day = today(proxy.clock);
    const QByteArray todayPath = "/" + day.toString("yyyyMMdd").toUtf8() + "/data/0/0/0.png";
    const QByteArray yesterdayPath = "/" + day.addDays(-1).toString("yyyyMMdd").toUtf8() + "/data/0/0/0.png";
    const DatePickerConfig& daily = AppConstants::dateConfigFor("SST", QString("NASA/JPL Composite"));

    // expectedDaysBack serves twice: it gives the date that should be found and, plus one, the
    // number of probes needed to get there.
    struct Case {
        const char* name;
        HttpRoute today;
        HttpRoute yesterday;
        int expectedDaysBack;
    };
    const Case cases[] = {
        {"today missing", {.status = 404}, png(QByteArray(501, 'x')), 1},
        {"today exactly 500 bytes", png(QByteArray(500, 'x')), png(QByteArray(501, 'x')), 1},
        {"today 501 bytes", png(QByteArray(501, 'y')), png(QByteArray(501, 'x')), 0},
    };
    for (const Case& c : cases) {
        ProxyHarness& h = proxy;
        h.upstream.clearRequests();
        // Each round has a base path of its own, so the proxy's cache of an earlier round is
        // never what a later round reads.
        table = std::make_unique<RasterLayerTable>([&] {
            UpstreamTileUrls u;
            // Spaces become dashes, so the round "today missing" asks for paths under
            // /today-missing. The prefix below must be formed in the same way, or the scripted
            // routes would not match.
            u.sstTileBaseUrl = h.upstream.baseUrl() + "/" + QString::fromLatin1(c.name).replace(' ', '-');
            return u;
        }());
        // Built after the table has been replaced, so that it works with this round's base path.
        DataAvailabilityService roundService([this] { return port(); }, *table, proxy.clock);
        const QByteArray prefix = "/" + QByteArray(c.name).replace(' ', '-');
        h.upstream.setRoute(prefix + todayPath, c.today);
        h.upstream.setRoute(prefix + yesterdayPath, c.yesterday);
        const auto found = finishTask(
            roundService.findMostRecentAvailable(daily, "SST", QString("NASA/JPL Composite")));
        ASSERT_TRUE(found.has_value()) << c.name;
        ASSERT_TRUE(found->has_value()) << c.name;
        // The outer optional comes from finishTask and the inner one from the search, hence the
        // two dereferences.
        EXPECT_EQ(**found, QDateTime(day.addDays(-c.expectedDaysBack), QTime(0, 0))) << c.name;
        // The search stops at the first hit. When today's tile has 501 bytes there is one request
        // and yesterday is not asked; otherwise there are two.
        EXPECT_EQ(h.upstream.requestCount(), c.expectedDaysBack + 1) << c.name;
    }
}

TEST_F(AvailabilityTest, SearchGivesUpAfterTheLastProbe)
{
    // Daily: today and each of the fourteen days before. Hourly: from the start of the current
    // hour back eleven hours. Newest first, one probe at a time.
    QStringList daily;
    // Both ends are included, which makes fifteen dates.
    for (int back = 0; back <= 14; ++back)
        daily << today(proxy.clock).addDays(-back).toString("yyyyMMdd");
    const qint64 hourMs = 3'600'000;
    // Integer division drops the part of the hour already gone: 5,400,000 ms (01:30) becomes 1 *
    // 3,600,000 (01:00).
    const qint64 startOfHour = proxy.clock.nowMillis() / hourMs * hourMs;
    QStringList hourly;
    for (int back = 0; back < 12; ++back)
        hourly << QDateTime::fromMSecsSinceEpoch(startOfHour - back * hourMs, QTimeZone::utc()).toString("yyyyMMddHH");

    // The two rows use different failures on purpose of coverage: a 503 is passed over just like a
    // 404, and the search moves on to the next older date.
    struct Case {
        QString layer;
        QString instrument;
        int upstreamStatus;
        QStringList expectedDates;
    };
    const Case cases[] = {
        {"SSS", "NEMO", 503, daily},
        {"SST", "GOES-EAST", 404, hourly},
    };
    for (const Case& c : cases) {
        proxy.upstream.clearRequests();
        const int status = c.upstreamStatus;
        proxy.upstream.setHandler([status](const RecordedRequest&) { return HttpRoute{.status = status}; });
        DataAvailabilityService service([this] { return port(); }, *table, proxy.clock);
        const auto found = finishTask(
            service.findMostRecentAvailable(AppConstants::dateConfigFor(c.layer, c.instrument), c.layer, c.instrument),
            30s);
        ASSERT_TRUE(found.has_value()) << c.instrument.toStdString();
        // Finding nothing is a normal end of the search, given as an empty inner optional.
        EXPECT_EQ(*found, std::nullopt) << c.instrument.toStdString();
        // Comparing whole lists checks the order and the length at once, so a repeated, skipped or
        // extra probe fails here.
        EXPECT_EQ(probedDates(), c.expectedDates) << c.instrument.toStdString();
    }
}

// Three searches that must end before any tile is asked for. The request count is checked once, at
// the end, and covers all of them.
TEST_F(AvailabilityTest, NothingWithoutAPortOrBeforeTheWindow)
{
    DataAvailabilityService noProxy([] { return std::optional<int>(); }, *table, proxy.clock);
    const DatePickerConfig& daily = AppConstants::dateConfigFor("SST", QString("Smoothed"));
    const auto withoutPort = finishTask(noProxy.findMostRecentAvailable(daily, "SST", QString("Smoothed")));
    ASSERT_TRUE(withoutPort.has_value());
    EXPECT_EQ(*withoutPort, std::nullopt);

    DataAvailabilityService service([this] { return port(); }, *table, proxy.clock);
    // Thirty days back lies beyond the fourteen days a daily search reaches, so a range ending
    // there leaves no date to probe.
    const QDateTime longAgo(today(proxy.clock).addDays(-30), QTime(0, 0));
    const auto stale = finishTask(
        service.findMostRecentAvailable(daily.withRangeEnd(longAgo), "SST", QString("Smoothed")));
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(*stale, std::nullopt);

    // This layer has no entry in the table, so there is no tile URL to probe even though the date
    // settings are valid.
    const auto unknown = finishTask(service.findMostRecentAvailable(daily, "Bathymetry", std::nullopt));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(*unknown, std::nullopt);
    EXPECT_EQ(proxy.upstream.requestCount(), 0);
}
