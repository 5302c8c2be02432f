/*
 * Sends tile requests over loopback to a running proxy and checks what each answer contains and
 * what it cost in renderings and upstream fetches. The fixture plays the upstream: its handler
 * serves source tiles from a table, and a render hook records each key and can fail one rendering
 * on demand. Both callbacks and the tests share that state under one mutex. Gates hold a source's
 * answer back and the proxy's timers are advanced by hand, so tests of overlapping or timed-out
 * requests must wait for each stage before they start the next. The last test needs no proxy: it
 * parses query strings directly.
 */
#include "core/data/services/tiles/productivity/productivity_route_handler.h"

#include "core/data/content/fish_table.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "tests/core/data/services/tiles/productivity/productivity_test_support.h"
#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include <QMutex>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

using namespace productivity_test;
using namespace std::chrono_literals;

namespace {

// The envelope keys that make every pixel of the fake sources score 1 before structure:
// 0 °C in the middle of the ideal band, 0.001 mg/m³ inside the ideal chlorophyll band,
// aggregation 1 above saturation.
const QByteArray kIdealEnvelope = "&sstTypMin=-20&sstIdealMin=-10&sstIdealMax=10&sstTypMax=40"
                                  "&chlTypMin=0.0001&chlIdealMin=0.0005&chlIdealMax=1&chlTypMax=30";

// Starts a proxy with the productivity route for each test. A derived fixture can pass a shorter
// source wait limit; the other settings stay the same.
class ProductivityRouteTest : public ::testing::Test {
protected:
    // The source wait limit is kept well above a loopback fetch on a busy machine, except
    // where a test is about the limit itself.
    explicit ProductivityRouteTest(std::chrono::milliseconds sourceWaitLimit = 5s)
        : _proxy([this, sourceWaitLimit](TileProxyOptions& options) {
            // Shorter than the default 5 s source wait, so there a stalled download ends first.
            // With the 300 ms of ProductivityRouteWaitLimitTest the order turns round: the wait
            // ends while the download goes on.
            options.downloadTimeout = 3s;
            ProductivityRouteHandler::Options handlerOptions;
            handlerOptions.sourceWaitLimit = sourceWaitLimit;
            // The key is recorded before the possible throw, so a failed rendering counts in
            // renders() too. The exchange clears the flag as it reads it, so just one rendering
            // fails for each time it is set.
            handlerOptions.renderStarted = [this](const QString& key) {
                QMutexLocker lock(&_mutex);
                _renders << key;
                if (std::exchange(_failNextRender, false))
                    throw std::runtime_error("drawing failed");
            };
            options.routeHandlers.push_back(ProductivityRouteHandler::factory(handlerOptions));
        })
    {
        _proxy.upstream.setHandler([this](const RecordedRequest& request) {
            QMutexLocker lock(&_mutex);
            // The path starts with a slash, so part 0 is empty and part 1 is the source name:
            // "/sst/2/1/1.png" gives "sst". Zoom, column and row are ignored, so a source serves
            // the same tile at every address, and a name that is not in the table gets a 404.
            const auto it = _tiles.constFind(request.path.split('/').value(1));
            if (it == _tiles.constEnd())
                return HttpRoute{.status = 404};
            return HttpRoute{.status = 200, .body = *it};
        });
        // Code 0 is read as 0 °C for sst and as 0.001 mg/m³ for chl, and 65535 as an aggregation
        // of 1: the values that kIdealEnvelope is laid out around.
        _tiles.insert("sst", valueTile(0));
        _tiles.insert("chl", valueTile(0));
        _tiles.insert("agg", valueTile(65535));
        EXPECT_EQ(_proxy.start().error(), QString());
    }

    // The upstream's template for one source, encoded so that its colon and slashes stay inside a
    // single query value. Underscores are not escaped, so the __Z__, __X__ and __Y__ placeholders
    // survive as they are.
    QByteArray source(const char* name) const
    {
        return QUrl::toPercentEncoding(_proxy.upstream.baseUrl()
                                       + QStringLiteral("/%1/__Z__/__X__/__Y__.png").arg(QLatin1String(name)));
    }
    // A complete request for an address such as "2/1/1.png". `extra` is appended as it stands and
    // so must begin with "&". `sst` picks the upstream source name, which lets a test point at one
    // that does not exist.
    QByteArray target(const QByteArray& address, const QByteArray& extra = {}, const char* sst = "sst") const
    {
        return "/productivity/" + address + "?sst=" + source(sst) + "&chl=" + source("chl") + "&agg=" + source("agg")
               + "&fish=yellowfin" + extra;
    }
    // Renderings started so far, including those that threw or yielded nothing.
    int renders() const
    {
        QMutexLocker lock(&_mutex);
        return int(_renders.size());
    }

    // RGBA of the top left pixel. Bytes that do not decode give −1 in all four places, which no
    // real pixel can equal, so the comparison fails instead of the test crashing.
    static std::array<int, 4> firstPixel(const QByteArray& png)
    {
        const auto image = PngCodec::decodeRgba8(png);
        if (!image)
            return {-1, -1, -1, -1};
        const std::uint8_t* p = image->pixel(0, 0);
        return {p[0], p[1], p[2], p[3]};
    }

    mutable QMutex _mutex;
    QHash<QByteArray, QByteArray> _tiles;
    QStringList _renders;
    bool _failNextRender = false;
    // Must stay the last member: it is then destroyed first, while the mutex, the tiles and the
    // render list that its callbacks use still exist.
    ProxyHarness _proxy;
};

// Pins the order of the checks as well as their answers: coordinates, then required parameters,
// then origins, then the species. A row named "… before …" breaks two rules and expects the answer
// of the earlier one.
TEST_F(ProductivityRouteTest, RequestChecks)
{
    struct Row {
        const char* name;
        QByteArray target;
        QByteArray body;
        int status = 400;
    };
    const QByteArray coords = "Bad Request: invalid tile coords";
    const QByteArray missing = "Bad Request: missing source parameters";
    const QByteArray forbidden = "Forbidden: upstream not allowed";
    // Also a loopback address, but another host and port than the upstream's, so it counts as a
    // different origin.
    const QByteArray foreign = QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.2:9/x/__Z__/__X__/__Y__.png"));
    // At zoom 2 the columns run from 0 to 3, so column 4 is the first one outside.
    const Row rows[] = {
        {"letters", target("a/1/2.png"), coords},
        {"zoom above 24", target("25/0/0.png"), coords},
        {"zoom a shift would overflow", target("64/0/0.png"), coords},
        {"negative zoom", target("-1/0/0.png"), coords},
        {"column past the last", target("2/4/0.png"), coords},
        {"negative row", target("2/0/-1.png"), coords},
        {"coords before sources", "/productivity/25/0/0.png?fish=yellowfin", coords},
        {"no sst", "/productivity/2/1/1.png?chl=a&agg=b&fish=yellowfin", missing},
        {"no fish", "/productivity/2/1/1.png?sst=a&chl=a&agg=b", missing},
        {"sources before origins", "/productivity/2/1/1.png?sst=" + foreign + "&chl=a&agg=b", missing},
        {"sst on another origin", target("2/1/1.png").replace("sst=" + source("sst"), "sst=" + foreign), forbidden,
         403},
        {"agg of another scheme", target("2/1/1.png").replace("agg=" + source("agg"), "agg=file%3A%2F%2F%2Fetc"),
         forbidden, 403},
        {"dem on another origin", target("2/1/1.png", "&dem=" + foreign), forbidden, 403},
        {"origins before the species", target("2/1/1.png", "&dem=" + foreign).replace("fish=yellowfin", "fish=tuna"),
         forbidden, 403},
        {"unknown species", target("2/1/1.png").replace("fish=yellowfin", "fish=Yellowfin"),
         "Bad Request: unknown fish id"},
        {"Aggregation is no species", target("2/1/1.png").replace("fish=yellowfin", "fish=Aggregation"),
         "Bad Request: unknown fish id"},
    };
    for (const Row& row : rows) {
        const WireResponse response = proxyGet(_proxy.port(), row.target);
        EXPECT_EQ(response.status, row.status) << row.name;
        EXPECT_EQ(response.body, row.body) << row.name;
    }
    // Every rejection above must come before any source is fetched or any drawing starts.
    EXPECT_EQ(_proxy.upstream.requestCount(), 0);
    EXPECT_EQ(renders(), 0);
}

TEST_F(ProductivityRouteTest, RendersThenAnswersFromTheCache)
{
    const WireResponse first = proxyGet(_proxy.port(), target("2/1/1.png", "&mode=data" + kIdealEnvelope));
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.header("content-type"), "image/png");
    EXPECT_EQ(first.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(first.header("Cache-Control"), "max-age=300");
    EXPECT_EQ(firstPixel(first.body), (std::array<int, 4>{255, 255, 0, 255}));
    // One fetch each for sst, chl and agg; the request names no elevation source.
    EXPECT_EQ(_proxy.upstream.requestCount(), 3);

    const WireResponse again = proxyGet(_proxy.port(), target("2/1/1.png", "&mode=data" + kIdealEnvelope));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    // Equal bytes alone could also come from drawing the tile twice; the count shows that the
    // second answer was stored.
    EXPECT_EQ(renders(), 1);

    // Another mode is another key and another rendering; a missing mode is "visual".
    const WireResponse visual = proxyGet(_proxy.port(), target("2/1/1.png", kIdealEnvelope));
    EXPECT_EQ(visual.status, 200);
    EXPECT_EQ(firstPixel(visual.body), (std::array<int, 4>{240, 249, 33, 217}));
    EXPECT_EQ(renders(), 2);
    // So is another envelope.
    EXPECT_EQ(proxyGet(_proxy.port(), target("2/1/1.png", kIdealEnvelope + "&structFloor=0.5")).status, 200);
    EXPECT_EQ(renders(), 3);
    // Three renderings, yet still the three fetches of the first: the later ones reuse the source
    // tiles already loaded.
    EXPECT_EQ(_proxy.upstream.requestCount(), 3);
}

TEST_F(ProductivityRouteTest, NothingToRenderAnswers404)
{
    // The species preset (yellowfin: 18 °C at least) leaves 0 °C water empty: still a tile.
    const WireResponse preset = proxyGet(_proxy.port(), target("2/1/1.png"));
    EXPECT_EQ(preset.status, 200);
    EXPECT_EQ(firstPixel(preset.body), (std::array<int, 4>{0, 0, 0, 0}));

    // An empty sst value is present, so not rejected; it just yields nothing.
    const WireResponse empty = proxyGet(_proxy.port(), "/productivity/2/1/1.png?sst=&chl=" + source("chl")
                                                           + "&agg=" + source("agg") + "&fish=yellowfin");
    EXPECT_EQ(empty.status, 404);
    EXPECT_EQ(empty.body, "No productivity data available");

    const WireResponse missing = proxyGet(_proxy.port(), target("2/1/1.png", {}, "nosuchsource"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "No productivity data available");
    // Failures are not stored: asking again renders again.
    const int before = renders();
    EXPECT_EQ(proxyGet(_proxy.port(), target("2/1/1.png", {}, "nosuchsource")).status, 404);
    EXPECT_EQ(renders(), before + 1);
}

TEST_F(ProductivityRouteTest, SimultaneousRequestsShareOneRendering)
{
    LoopbackRouteGate source = _proxy.upstream.gate("/sst/3/2/2.png");
    ProxyClient first(_proxy.port(), target("3/2/2.png", kIdealEnvelope));
    // The first request must be stuck in its sst fetch before the second is sent, or the two might
    // not overlap.
    ASSERT_TRUE(source.waitForHeld());
    ProxyClient second(_proxy.port(), target("3/2/2.png", kIdealEnvelope));
    // Without this wait the second request could arrive after the first had finished and be
    // answered from the cache. The count would still be 1, and the test would prove nothing about
    // sharing.
    ASSERT_TRUE(_proxy.waitForWorkerToRead({&second}));
    source.release();
    const WireResponse a = first.wait();
    const WireResponse b = second.wait();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(renders(), 1);
}

TEST_F(ProductivityRouteTest, RenderingThatThrowsAnswersAnErrorAndLeavesNothingBehind)
{
    {
        // The inner block frees the mutex before the request goes out. The render hook takes the
        // same mutex, so holding it while waiting for the answer would block both sides.
        QMutexLocker lock(&_mutex);
        _failNextRender = true;
    }
    const WireResponse failed = proxyGet(_proxy.port(), target("2/1/1.png", kIdealEnvelope));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "Internal Server Error");
    // Its single-flight entry went with it: the same tile renders anew instead of waiting.
    const WireResponse again = proxyGet(_proxy.port(), target("2/1/1.png", kIdealEnvelope));
    EXPECT_EQ(again.status, 200);
    // The failed rendering and the successful one.
    EXPECT_EQ(renders(), 2);
}

// Cuts the source wait to 300 ms, so that a wait can run out long before the download's own
// timeout of 3 s.
class ProductivityRouteWaitLimitTest : public ProductivityRouteTest {
protected:
    ProductivityRouteWaitLimitTest() : ProductivityRouteTest(300ms) {}
};

TEST_F(ProductivityRouteWaitLimitTest, TimedOutWaiterLeavesTheDownloadInFlight)
{
    LoopbackRouteGate download = _proxy.upstream.gate("/held/2/1/1.png");
    const QByteArray held = QUrl::toPercentEncoding(_proxy.upstream.baseUrl() + "/held/__Z__/__X__/__Y__.png");
    const QByteArray request = "/productivity/2/1/1.png?sst=" + held + "&chl=" + source("chl") + "&agg=" + source("agg")
                               + "&fish=yellowfin";
    ProxyClient first(_proxy.port(), request);
    // The clock moves only by hand, so the fetch must be under way before it is advanced.
    ASSERT_TRUE(waitUntil([&] { return _proxy.upstream.requestCount("/held/2/1/1.png") == 1; }));
    _proxy.timers.advance(300); // the source wait limit
    const WireResponse timedOut = first.wait();
    EXPECT_EQ(timedOut.status, 404);
    EXPECT_EQ(timedOut.body, "No productivity data available");

    // The download still runs: it keeps its place in the single-flight map (and in the
    // loading count), and the next request joins it instead of starting a second one.
    EXPECT_GE(_proxy.service->inFlightCountNotifier().value(), 1);
    ProxyClient second(_proxy.port(), request);
    ASSERT_TRUE(waitUntil([&] { return _proxy.timers.nextDueIn() == 300; })); // its wait limit is set
    // Both advances together make 600 ms, well below the 3 s download timeout, so that timeout
    // cannot be what ends the held download.
    _proxy.timers.advance(300);
    EXPECT_EQ(second.wait().status, 404);
    // Still one upstream request, and still held: the second client waited on the first one's
    // download.
    EXPECT_EQ(_proxy.upstream.requestCount("/held/2/1/1.png"), 1);
    EXPECT_EQ(download.held(), 1);

    // Its own end (its answer, let through at last) takes it out.
    download.release();
    EXPECT_TRUE(waitUntil([&] { return _proxy.service->inFlightCountNotifier().value() == 0; }));
}

// Query keys override single values of the species preset, and `dem` keeps "absent" apart from
// "present but empty": without the key the optional is empty, while "&dem=" gives an optional that
// holds an empty string.
TEST(ProductivityRouteSourcesTest, EnvelopeOverThePresetAndOptionalElevation)
{
    const HabitatEnvelope preset = HabitatEnvelope::fromFish(*fishBaseDataById(QStringLiteral("bluefinAtlantic")));
    HabitatEnvelope warmerIdeal = preset;
    warmerIdeal.sstIdealMinC = 18.5;
    HabitatEnvelope saturated = preset;
    saturated.aggregationSaturation = 0.2;

    struct Row {
        const char* name;
        QByteArray query;
        std::optional<HabitatEnvelope> envelope; // none: no species
        std::optional<QString> dem;
    };
    const QByteArray base = "sst=s&chl=c&agg=a&fish=bluefinAtlantic";
    const Row rows[] = {
        {"preset only", base, preset, std::nullopt},
        {"one key over the preset", base + "&sstIdealMin=18.5", warmerIdeal, std::nullopt},
        {"unreadable and empty keys keep the preset", base + "&sstIdealMin=warm&chlTypMax=", preset, std::nullopt},
        {"saturation only through the query", base + "&aggSat=0.2", saturated, std::nullopt},
        {"empty elevation template is present", base + "&dem=", preset, QString()},
        {"elevation template", base + "&dem=d%2F__Z__", preset, QStringLiteral("d/__Z__")},
        {"unknown species", "sst=s&chl=c&agg=a&fish=tuna", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto request = TileProxyRequest::parse("GET", QStringLiteral("/productivity/3/1/2.png"), row.query);
        const auto sources = ProductivityRouteHandler::sourcesFrom(request);
        // Stops before the dereference below if only one side has a value. The unknown species
        // passes here with neither and then has nothing more to compare.
        ASSERT_EQ(sources.has_value(), row.envelope.has_value()) << row.name;
        if (!sources)
            continue;
        EXPECT_TRUE(sources->envelope == *row.envelope) << row.name;
        EXPECT_EQ(sources->dem, row.dem) << row.name;
        EXPECT_EQ(sources->sst, QStringLiteral("s")) << row.name;
        EXPECT_EQ(sources->fish, QStringLiteral("bluefinAtlantic")) << row.name;
    }
}

} // namespace
