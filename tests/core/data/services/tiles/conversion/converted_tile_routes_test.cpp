// Converted tiles through the running proxy: decoded, recoloured and flattened tiles from a
// loopback upstream, the single-flight and key rules, and the answers of each failure.
#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"

#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/core/data/services/tiles/support/tile_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <atomic>
#include <stdexcept>

using namespace TileFixtures;

namespace {

// Wraps the real "sst_f" colorizer, counts its conversions, can throw once and can change
// its version, so that tests see when the flow converts.
class CountingColorizer final : public TileColorizer {
public:
    QString id() const override { return QStringLiteral("counting"); }
    int version() const override { return versionNumber.load(); }
    bool saturatedOutOfRange() const override { return false; }
    std::optional<QByteArray> colorize(const QByteArray& png, double maskMin, double maskMax) const override
    {
        ++conversions;
        if (throwNext.exchange(false))
            throw std::runtime_error("converter broke");
        return kTileColorizers.find(u"sst_f")->colorize(png, maskMin, maskMax);
    }

    mutable std::atomic<int> conversions{0};
    mutable std::atomic<bool> throwNext{false};
    std::atomic<int> versionNumber{1};
};

// Holds its conversion until the test releases it (bounded: gives up after 10 s).
class BlockingColorizer final : public TileColorizer {
public:
    QString id() const override { return QStringLiteral("blocking"); }
    int version() const override { return 1; }
    bool saturatedOutOfRange() const override { return false; }
    std::optional<QByteArray> colorize(const QByteArray& png, double, double) const override
    {
        entered = true;
        release.tryAcquire(1, 10'000);
        return png;
    }

    mutable std::atomic<bool> entered{false};
    mutable QSemaphore release;
};

BlockingColorizer& blocking()
{
    static BlockingColorizer colorizer;
    return colorizer;
}

CountingColorizer& counting()
{
    static CountingColorizer colorizer; // outlives every proxy of the test run
    return colorizer;
}

TileConverterLookup lookupWithCounting()
{
    TileConverterLookup lookup = TileConverterLookup::tables();
    lookup.colorizer = [](QStringView id) -> const TileColorizer* {
        if (id == u"blocking")
            return &blocking();
        return id == u"counting" ? &counting() : kTileColorizers.find(id);
    };
    return lookup;
}

struct ConvertedTileProxy {
    ConvertedTileProxy()
        : proxy([](TileProxyOptions& options) {
            options.pixelThreads = 2;
            options.routeHandlers.push_back(ConvertedTileRouteHandler::factory(lookupWithCounting()));
            options.routeHandlers.push_back(TerrainDemRouteHandler::factory());
        })
    {
        counting().conversions = 0;
        counting().throwNext = false;
        EXPECT_EQ(proxy.start().error(), QString());
    }

    void upstreamPng(const QByteArray& path, const QByteArray& body, int status = 200)
    {
        proxy.upstream.setRoute(path, HttpRoute{status, {{"Content-Type", "image/png"}}, body});
    }
    QByteArray target(const QByteArray& route, const QByteArray& upstreamPath, const QByteArray& extra = {})
    {
        return route + "?" + urlParam(proxy.upstreamUrl(upstreamPath)) + extra;
    }
    WireResponse get(const QByteArray& route, const QByteArray& upstreamPath, const QByteArray& extra = {})
    {
        return proxyGet(proxy.port(), target(route, upstreamPath, extra));
    }

    ProxyHarness proxy;
};

// A 4×4 SST palette tile with tRNS, as the imagery endpoint sends them.
QByteArray sstTile()
{
    return indexedTile({{43, 0, 26, 255}, {107, 2, 0, 255}, {45, 156, 233, 255}, {0, 0, 0, 0}});
}

void expectPngAnswer(const WireResponse& response)
{
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "image/png");
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(response.header("Cache-Control"), "max-age=300");
}

TEST(ConvertedTileRoutes, DecodedTileCarriesTheValuesOfThePalette)
{
    ConvertedTileProxy t;
    t.upstreamPng("/sst/3/2/1.png", sstTile());
    const WireResponse response = t.get("/tiles/3/2/1.png", "/sst/3/2/1.png", "&decode=sst_f");
    expectPngAnswer(response);
    const std::vector<Rgba> pixels = pixelsOf(response.body);
    ASSERT_EQ(pixels.size(), 16u);
    // 32.0 °F is u = 0; 89.6 °F is u = 65083 = (254, 59); 60.2 °F is round(28.2 / 58 × 65535) = 31864 = (124, 120).
    EXPECT_EQ(pixels[0], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixels[1], (Rgba{254, 59, 0, 255}));
    EXPECT_EQ(pixels[2], (Rgba{124, 120, 0, 255}));
    EXPECT_EQ(pixels[3], (Rgba{0, 0, 0, 0}));
}

TEST(ConvertedTileRoutes, TwoRequestsAtOnceShareOneDownloadAndOneConversion)
{
    ConvertedTileProxy t;
    t.upstreamPng("/sst/slow.png", sstTile());
    LoopbackRouteGate download = t.proxy.upstream.gate("/sst/slow.png");
    const QByteArray extra = "&colorize=counting&maskMin=50&maskMax=70";
    ProxyClient first(t.proxy.port(), t.target("/tiles/3/2/1.png", "/sst/slow.png", extra));
    ASSERT_TRUE(download.waitForHeld());
    ProxyClient second(t.proxy.port(), t.target("/tiles/3/2/1.png", "/sst/slow.png", extra));
    ASSERT_TRUE(t.proxy.waitForWorkerToRead({&second}));
    download.release();
    const WireResponse a = first.wait();
    const WireResponse b = second.wait();
    expectPngAnswer(a);
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(t.proxy.upstream.requestCount("/sst/slow.png"), 1);
    EXPECT_EQ(counting().conversions.load(), 1);
    // 60.2 °F under the mask 50 to 70 is painted (48, 172, 244).
    EXPECT_EQ(pixelsOf(a.body)[2], (Rgba{48, 172, 244, 255}));

    // Decoding shares the download the same way.
    t.upstreamPng("/sst/slow2.png", sstTile());
    LoopbackRouteGate decodeDownload = t.proxy.upstream.gate("/sst/slow2.png");
    ProxyClient third(t.proxy.port(), t.target("/tiles/3/2/1.png", "/sst/slow2.png", "&decode=sst_f"));
    ASSERT_TRUE(decodeDownload.waitForHeld());
    ProxyClient fourth(t.proxy.port(), t.target("/tiles/3/2/1.png", "/sst/slow2.png", "&decode=sst_f"));
    ASSERT_TRUE(t.proxy.waitForWorkerToRead({&fourth}));
    decodeDownload.release();
    const WireResponse c = third.wait();
    const WireResponse d = fourth.wait();
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.body, d.body);
    EXPECT_EQ(t.proxy.upstream.requestCount("/sst/slow2.png"), 1);
}

TEST(ConvertedTileRoutes, WorkerKeepsServingWhileAConversionRuns)
{
    ConvertedTileProxy t;
    t.upstreamPng("/sst/b.png", sstTile());
    t.upstreamPng("/sst/other.png", sstTile());
    blocking().entered = false;
    ProxyClient held(t.proxy.port(),
                     t.target("/tiles/3/2/1.png", "/sst/b.png", "&colorize=blocking&maskMin=1&maskMax=2"));
    ASSERT_TRUE(waitUntil([] { return blocking().entered.load(); }));

    EXPECT_EQ(proxyGet(t.proxy.port(), "/health").status, 200);
    EXPECT_EQ(t.get("/tiles/3/2/1.png", "/sst/other.png", "&decode=sst_f").status, 200); // the pool's other thread
    EXPECT_EQ(t.get("/tiles/3/2/1.png", "/sst/other.png").status, 200);                  // pass-through

    blocking().release.release();
    const WireResponse answer = held.wait();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, sstTile());
}

TEST(ConvertedTileRoutes, KeysFollowMaskRangeAndConverterVersion)
{
    ConvertedTileProxy t;
    t.upstreamPng("/sst/k.png", sstTile());
    const auto colorize = [&](const QByteArray& mask) {
        return t.get("/tiles/3/2/1.png", "/sst/k.png", "&colorize=counting" + mask);
    };
    EXPECT_EQ(colorize("&maskMin=50&maskMax=70").status, 200);
    EXPECT_EQ(colorize("&maskMin=50.0&maskMax=70").status, 200); // same numbers, same key
    EXPECT_EQ(counting().conversions.load(), 1);

    EXPECT_EQ(colorize("&maskMin=40&maskMax=70").status, 200); // another range, another key
    EXPECT_EQ(counting().conversions.load(), 2);
    EXPECT_EQ(t.proxy.upstream.requestCount("/sst/k.png"), 1); // the source came from the cache

    counting().versionNumber = 2; // a new converter version converts again
    EXPECT_EQ(colorize("&maskMin=50&maskMax=70").status, 200);
    EXPECT_EQ(counting().conversions.load(), 3);
    counting().versionNumber = 1;
}

TEST(ConvertedTileRoutes, ConverterThatThrowsAnswers503AndFreesTheKey)
{
    ConvertedTileProxy t;
    t.upstreamPng("/sst/t.png", sstTile());
    counting().throwNext = true;
    const WireResponse failed = t.get("/tiles/3/2/1.png", "/sst/t.png", "&colorize=counting&maskMin=50&maskMax=70");
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.body, "Service Unavailable: upstream tile fetch failed");
    EXPECT_EQ(failed.header("Retry-After"), "5");

    const WireResponse retried = t.get("/tiles/3/2/1.png", "/sst/t.png", "&colorize=counting&maskMin=50&maskMax=70");
    EXPECT_EQ(retried.status, 200);
    EXPECT_EQ(counting().conversions.load(), 2);
}

TEST(ConvertedTileRoutes, DecodedTileOutlivesItsExpiredSource)
{
    ConvertedTileProxy t;
    t.proxy.upstream.setRoute("/sst/e.png", HttpRoute{200, {{"Cache-Control", "max-age=60"}}, sstTile()});
    const WireResponse first = t.get("/tiles/3/2/1.png", "/sst/e.png", "&decode=sst_f");
    ASSERT_EQ(first.status, 200);
    t.proxy.clock.advanceMillis(3'600'000);
    t.proxy.upstream.setRoute("/sst/e.png", HttpRoute{500});
    const WireResponse again = t.get("/tiles/3/2/1.png", "/sst/e.png", "&decode=sst_f");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(t.proxy.upstream.requestCount("/sst/e.png"), 1);
}

struct AnswerCase {
    const char* name;
    int upstreamStatus;
    QByteArray upstreamBody;
    QByteArray extra;
    int status;
    QByteArray body;
};

TEST(ConvertedTileRoutes, ChecksAndFailuresAnswerAsTheProtocolSays)
{
    ConvertedTileProxy t;
    const QByteArray html = "<html><body>Bad Gateway</body></html>";
    const std::vector<AnswerCase> cases = {
        {"unknown decoder, even with a valid colorize", 200, sstTile(),
         "&decode=xyz&colorize=sst_f&maskMin=1&maskMax=2", 400, "Bad Request: unknown decoder \"xyz\""},
        {"unknown colorizer", 200, sstTile(), "&colorize=nope&maskMin=1&maskMax=2", 400,
         "Bad Request: unknown colorizer \"nope\""},
        {"html source does not decode", 200, html, "&decode=sst_f", 404, "No transcoded tile available"},
        {"jpeg source does not decode", 200, "\xff\xd8\xff\xe0\x00\x10JFIF", "&decode=chl_log10", 404,
         "No transcoded tile available"},
        {"colorize with a failing upstream",
         500,
         {},
         "&colorize=sla&maskMin=-0.3&maskMax=0.3",
         404,
         "No colorized tile available"},
    };
    int n = 0;
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = "/case/" + QByteArray::number(n++) + ".png";
        t.proxy.upstream.setRoute(path, HttpRoute{c.upstreamStatus, {}, c.upstreamBody});
        const WireResponse response = t.get("/tiles/3/2/1.png", path, c.extra);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_FALSE(response.hasHeader("Access-Control-Allow-Origin"));
    }
}

TEST(ConvertedTileRoutes, DecodeWinsOverColorizeAndAHalfMaskPassesThrough)
{
    ConvertedTileProxy t;
    t.upstreamPng("/sst/d.png", sstTile());
    const WireResponse both = t.get("/tiles/3/2/1.png", "/sst/d.png",
                                    "&decode=sst_f&colorize=sst_f&maskMin=50&maskMax=70");
    expectPngAnswer(both);
    EXPECT_EQ(pixelsOf(both.body)[1], (Rgba{254, 59, 0, 255})); // a value pixel, not a colour

    const WireResponse half = t.get("/tiles/3/2/1.png", "/sst/d.png", "&colorize=sst_f&maskMin=32");
    EXPECT_EQ(half.status, 200);
    EXPECT_EQ(half.body, sstTile());
    EXPECT_EQ(half.header("Cache-Control"), "max-age=60");
}

TEST(ConvertedTileRoutes, TerrainTilesAreFlattenedAtSeaLevel)
{
    ConvertedTileProxy t;
    const QByteArray land = rgbaRow({{1, 134, 160, 255}, {3, 0, 0, 255}});
    const QByteArray sea = rgbRow({{1, 134, 159, 0}, {1, 200, 0, 0}});
    t.upstreamPng("/dem/land.png", land);
    t.upstreamPng("/dem/sea.png", sea);
    t.proxy.upstream.setRoute("/dem/html.png", HttpRoute{200, {}, "<html>nope</html>"});

    const WireResponse landTile = t.get("/terrain-dem/5/3/2.png", "/dem/land.png");
    expectPngAnswer(landTile);
    EXPECT_EQ(landTile.body, land);

    const WireResponse seaTile = t.get("/terrain-dem/5/3/2.png", "/dem/sea.png");
    expectPngAnswer(seaTile);
    EXPECT_EQ(PngCodec::readInfo(seaTile.body)->colorType, 6);
    EXPECT_EQ(pixelsOf(seaTile.body), (std::vector<Rgba>{{1, 134, 160, 255}, {1, 200, 0, 255}}));

    const WireResponse bad = t.get("/terrain-dem/5/3/2.png", "/dem/html.png");
    EXPECT_EQ(bad.status, 404);
    EXPECT_EQ(bad.body, "No terrain DEM tile available");

    // The route's checks, before any tile work.
    struct Refusal {
        const char* name;
        QByteArray target;
        int status;
        QByteArray body;
    };
    const int requests = t.proxy.upstream.requestCount();
    const Refusal refusals[] = {
        {"no url", "/terrain-dem/5/3/2.png", 400, "Bad Request: Missing URL parameter"},
        {"url on another origin", "/terrain-dem/5/3/2.png?url=http%3A%2F%2F127.0.0.2%3A9%2Fd.png", 403,
         "Forbidden: upstream not allowed"},
        {"not png", t.target("/terrain-dem/5/3/2.jpg", "/dem/unfetched.png"), 404, "Route not found"},
        {"extension before url", "/terrain-dem/5/3/2.webp", 404, "Route not found"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        const WireResponse response = proxyGet(t.proxy.port(), c.target);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    EXPECT_EQ(t.proxy.upstream.requestCount(), requests);
}

} // namespace
