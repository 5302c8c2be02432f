// Pass-through tiles through the running proxy: single flight, stale while revalidate,
// the loading count (also across a restart), clients that leave early, a damaged cache.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include "core/data/services/tiles/upstream/tile_cache.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Fetches tiles through a running proxy and judges its cache mainly by how many requests reached
// the loopback upstream. Each test builds its own ProxyHarness, sets the upstream's routes and
// then asks for tiles. Where timing matters, a gate taken before the request holds the download
// open while the test acts, and the harness clock is moved by hand to age a tile. The number of
// downloads in flight comes from the service's notifier, which changes through the event loop, so
// tests wait for a value before they go on.
HttpRoute tileRoute(const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    HttpRoute route;
    route.body = body;
    route.headers = std::move(headers);
    return route;
}

TEST(TileProxyCacheTest, TwoSimultaneousMissesCauseOneDownload)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    proxy.upstream.setRoute("/m.png", tileRoute("missing tile"));
    LoopbackRouteGate download = proxy.upstream.gate("/m.png");
    const QByteArray target = "/tiles/5/1/1.png?" + urlParam(proxy.upstreamUrl("/m.png"));
    ProxyClient first(proxy.port(), target);
    // The second client may start only once the first download is held upstream, so that it meets
    // a download already running.
    ASSERT_TRUE(download.waitForHeld());
    ProxyClient second(proxy.port(), target);
    // Without this wait the release could come before the worker has read the second request. That
    // request would then be a plain cache hit, and the single download would prove nothing about
    // sharing.
    ASSERT_TRUE(proxy.waitForWorkerToRead({&second}));
    download.release();
    const WireResponse a = first.wait();
    const WireResponse b = second.wait();
    for (const WireResponse& r : {a, b}) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "missing tile");
        EXPECT_EQ(r.header("Cache-Control"), "max-age=60");
    }
    EXPECT_EQ(proxy.upstream.requestCount("/m.png"), 1);
}

TEST(TileProxyCacheTest, StaleTileIsServedAtOnceWhileOneRefreshRuns)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    proxy.upstream.setRoute("/s.png", tileRoute("old", {{"Cache-Control", "max-age=1"}}));
    // The upstream's max-age=1 sets how long the cache regards the tile as fresh; it is not passed
    // on, and the client is told 60.
    ASSERT_EQ(proxy.getTile("/tiles/3/1/1.png", "/s.png").header("Cache-Control"), "max-age=60");

    // Two seconds pass the one-second lifetime, so the tile is stale without any real waiting.
    proxy.clock.advanceMillis(2000);
    proxy.upstream.setRoute("/s.png", tileRoute("new", {{"Cache-Control", "max-age=600"}}));
    LoopbackRouteGate refresh = proxy.upstream.gate("/s.png");
    const WireResponse stale = proxy.getTile("/tiles/3/1/1.png", "/s.png");
    EXPECT_EQ(stale.status, 200);
    // The refresh is behind the gate, so getting "old" here shows that the answer does not wait
    // for it.
    EXPECT_EQ(stale.body, "old");
    // A stale answer carries max-age=1 instead of 60, so a client soon asks again and can pick up
    // the refreshed tile.
    EXPECT_EQ(stale.header("Cache-Control"), "max-age=1");
    // A second request during the refresh: from the cache again, no second refresh.
    ASSERT_TRUE(refresh.waitForHeld());
    const WireResponse during = proxy.getTile("/tiles/3/1/1.png", "/s.png");
    EXPECT_EQ(during.body, "old");
    EXPECT_EQ(during.header("Cache-Control"), "max-age=1");
    refresh.release();
    // Request one was the first download and request two the refresh. The new body is only
    // expected once nothing is in flight.
    ASSERT_TRUE(waitUntil([&] {
        return proxy.service->inFlightCountNotifier().value() == 0 && proxy.upstream.requestCount("/s.png") == 2;
    }));
    // Gives a surplus third request time to arrive before the count is checked again.
    processEventsFor(50ms);
    EXPECT_EQ(proxy.upstream.requestCount("/s.png"), 2);

    const WireResponse fresh = proxy.getTile("/tiles/3/1/1.png", "/s.png");
    EXPECT_EQ(fresh.body, "new");
    EXPECT_EQ(fresh.header("Cache-Control"), "max-age=60");
}

TEST(TileProxyCacheTest, FailedRefreshKeepsServingTheStaleCopy)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    proxy.upstream.setRoute("/f.png", tileRoute("kept", {{"Cache-Control", "max-age=1"}}));
    ASSERT_EQ(proxy.getTile("/tiles/3/1/1.png", "/f.png").status, 200);
    proxy.clock.advanceMillis(2000);
    HttpRoute down;
    down.status = 500;
    proxy.upstream.setRoute("/f.png", down);
    // A failed refresh leaves the tile stale, so each pass triggers another attempt: with the
    // first download, pass 0 brings the count to 2 and pass 1 to 3.
    for (int i = 0; i < 2; ++i) {
        const WireResponse r = proxy.getTile("/tiles/3/1/1.png", "/f.png");
        EXPECT_EQ(r.body, "kept");
        EXPECT_EQ(r.header("Cache-Control"), "max-age=1");
        ASSERT_TRUE(waitUntil([&] { return proxy.upstream.requestCount("/f.png") == 2 + i; }));
        // The next pass must not start while this refresh runs, or its request could join it and
        // the count would never reach 3.
        ASSERT_TRUE(waitUntil([&] { return proxy.service->inFlightCountNotifier().value() == 0; }));
    }
}

TEST(TileProxyCacheTest, CountedMissReportsTheDownloadAndZoomZeroReportsNothing)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    auto counts = recordValues(proxy.service->inFlightCountNotifier());
    proxy.upstream.setRoute("/c.png", tileRoute("c"));
    proxy.upstream.setRoute("/p.png", tileRoute("p"));

    EXPECT_EQ(proxy.getTile("/tiles/0/0/0.png", "/p.png").status, 200);
    // The absence of a report can only be shown by letting events run for a while.
    processEventsFor(50ms);
    EXPECT_EQ(counts.count(), 0);

    // While the counted download is held the count is 1; a report for the zoom-0 tile would
    // have come before it.
    LoopbackRouteGate download = proxy.upstream.gate("/c.png");
    ProxyClient counted(proxy.port(), "/tiles/4/1/2.png?" + urlParam(proxy.upstreamUrl("/c.png")));
    ASSERT_TRUE(download.waitForHeld());
    ASSERT_TRUE(counts.waitForCount(1));
    EXPECT_EQ(counts.values(), std::vector<int>{1});
    download.release();
    EXPECT_EQ(counted.wait().status, 200);
    ASSERT_TRUE(counts.waitForCount(2));
    EXPECT_EQ(counts.values(), (std::vector<int>{1, 0}));
}

TEST(TileProxyCacheTest, LoadingCountStaysUntilTheRestartedWorkerReportsZero)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    HttpRoute hang;
    hang.hang = true;
    proxy.upstream.setRoute("/h.png", hang);
    ProxyClient waiting(proxy.port(), "/tiles/6/1/1.png?" + urlParam(proxy.upstreamUrl("/h.png")));
    // Only a download in flight at the time of the stop leaves a non-zero count to carry over, so
    // the test waits for it first.
    ASSERT_TRUE(waitUntil([&] { return proxy.service->inFlightCountNotifier().value() == 1; }));

    proxy.service->stop();
    processEventsFor(50ms);
    EXPECT_EQ(proxy.service->inFlightCountNotifier().value(), 1); // kept through the stop
    // Recording starts after the stop, so the single 0 expected below comes from the restart.
    auto counts = recordValues(proxy.service->inFlightCountNotifier());
    ASSERT_EQ(proxy.start().error(), QString());
    ASSERT_TRUE(waitUntil([&] { return proxy.service->inFlightCountNotifier().value() == 0; }));
    EXPECT_EQ(counts.values(), std::vector<int>{0});
}

TEST(TileProxyCacheTest, ClientThatLeavesEarlyStillGetsTheTileCached)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    proxy.upstream.setRoute("/gone.png", tileRoute("cached anyway"));
    LoopbackRouteGate download = proxy.upstream.gate("/gone.png");
    auto counts = recordValues(proxy.service->inFlightCountNotifier());
    {
        ProxyClient impatient(proxy.port(), "/tiles/7/1/1.png?" + urlParam(proxy.upstreamUrl("/gone.png")));
        // The client may leave only after its request has led to a download; otherwise there would
        // be nothing to finish without it.
        ASSERT_TRUE(download.waitForHeld());
        impatient.abandon();
    }
    // The worker reads the closed connection before a later one: the late answer finds no client.
    ASSERT_EQ(proxyGet(proxy.port(), "/health").status, 200);
    download.release();
    ASSERT_TRUE(counts.waitForCount(2)); // the download ended
    EXPECT_EQ(counts.values(), (std::vector<int>{1, 0}));
    EXPECT_EQ(proxy.upstream.requestCount("/gone.png"), 1);
    // The count is still 1 after this answer, so it came from the tile stored by the abandoned
    // download.
    const WireResponse later = proxy.getTile("/tiles/7/1/1.png", "/gone.png");
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(later.body, "cached anyway");
    EXPECT_EQ(proxy.upstream.requestCount("/gone.png"), 1);
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
}

TEST(TileProxyCacheTest, CorruptIndexStartsAnEmptyCacheAndADeletedFileIsFetchedAgain)
{
    ProxyHarness proxy;
    // The proxy has not started yet, and opening a file for writing does not create its directory.
    QDir().mkpath(QFileInfo(proxy.options.indexPath).absolutePath());
    {
        // The inner block closes the file, and so flushes it, before the proxy starts and reads
        // it.
        QFile index(proxy.options.indexPath);
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // The JSON breaks off in the middle of an entry, so it cannot be parsed.
        index.write("{\"version\":1,\"entries\":[{\"key\":\"http://127.0.0.1:1/x\",\"validUntil\":");
    }
    ASSERT_EQ(proxy.start().error(), QString());
    proxy.upstream.setRoute("/d.png", tileRoute("d"));
    EXPECT_EQ(proxy.getTile("/tiles/2/2/2.png", "/d.png").status, 200);

    // Removes the tile behind the running proxy's back. The file name derives from the upstream
    // URL, not from the /tiles path.
    ASSERT_TRUE(QFile::remove(proxy.options.cacheDirectory + QLatin1Char('/')
                              + TileCache::fileNameFor(proxy.upstreamUrl("/d.png"))));
    const WireResponse again = proxy.getTile("/tiles/2/2/2.png", "/d.png");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "d");
    // One download before the file was deleted and one after it.
    EXPECT_EQ(proxy.upstream.requestCount("/d.png"), 2);
}

TEST(TileProxyCacheTest, RestartedWorkerServesWhatTheFirstOneCached)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    proxy.upstream.setRoute("/r.png", tileRoute("persisted"));
    ASSERT_EQ(proxy.getTile("/tiles/2/2/2.png", "/r.png").status, 200);
    proxy.service->stop();
    ASSERT_EQ(proxy.start().error(), QString());
    const WireResponse r = proxy.getTile("/tiles/2/2/2.png", "/r.png");
    EXPECT_EQ(r.body, "persisted");
    // Still one request after the restart, so the second worker answered from what the first had
    // stored.
    EXPECT_EQ(proxy.upstream.requestCount("/r.png"), 1);
}

} // namespace
