// The proxy controller: start through the first health check, restart, start time-out,
// generations and the loading count across a restart.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "tests/support/captured_log.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(TileProxyServiceTest, FirstHealthCheckStartsTheProxy)
{
    CapturedLog log;
    ProxyHarness proxy;
    proxy.createService();
    TileProxyService& service = *proxy.service;
    auto ports = recordValues(service.portNotifier());
    EXPECT_EQ(service.currentPort(), std::nullopt);

    service.startHealthCheck();
    ASSERT_TRUE(waitUntil([&] { return service.currentPort().has_value(); }));
    ASSERT_EQ(ports.count(), 1);
    // The first start is logged as a start: nothing was running that could be restarted.
    const QStringList lines = log.lines(QStringLiteral("kelvara.tiles.proxy"));
    EXPECT_FALSE(lines.filter(QStringLiteral("Health check: server not started yet, starting")).isEmpty())
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("estart"), Qt::CaseInsensitive).isEmpty())
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
    EXPECT_EQ(service.baseUrl(), QStringLiteral("http://127.0.0.1:%1/tiles").arg(proxy.port()));

    // A healthy check changes nothing.
    proxy.timers.advance(4000);
    processEventsFor(50ms);
    EXPECT_FALSE(service.isRestarting());
    EXPECT_EQ(ports.count(), 1);
}

TEST(TileProxyServiceTest, StartWithAWorkerThereCompletesAtOnce)
{
    ProxyHarness proxy;
    ASSERT_EQ(proxy.start().error(), QString());
    QObject* worker = proxy.service->workerObject();
    const quint16 port = proxy.port();
    EXPECT_EQ(proxy.start().error(), QString());
    EXPECT_EQ(proxy.service->workerObject(), worker);
    EXPECT_EQ(proxy.port(), port);
}

TEST(TileProxyServiceTest, DeadWorkerIsRestartedAtTheNextTick)
{
    ProxyHarness proxy;
    proxy.createService();
    TileProxyService& service = *proxy.service;
    service.startHealthCheck();
    ASSERT_TRUE(waitUntil([&] { return service.currentPort().has_value(); }));
    auto ports = recordValues(service.portNotifier());

    // Kill the worker from outside: its thread ends and its server goes with it.
    QThread* thread = service.workerThread();
    thread->quit();
    ASSERT_TRUE(thread->wait(5000));

    proxy.timers.advance(4000);
    ASSERT_TRUE(waitUntil([&] { return ports.count() >= 2 && !service.isRestarting(); }));
    EXPECT_EQ(ports.values()[0], std::nullopt); // empty first, then the new port
    ASSERT_TRUE(service.currentPort().has_value());
    EXPECT_NE(*service.currentPort(), 0);
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
}

TEST(TileProxyServiceTest, WorkerThatStopsAnsweringIsRestartedAfterTheRequestTimeOut)
{
    ProxyHarness proxy;
    proxy.createService();
    TileProxyService& service = *proxy.service;
    service.startHealthCheck();
    ASSERT_TRUE(waitUntil([&] { return service.currentPort().has_value(); }));
    QObject* hungWorker = service.workerObject();

    // Block the worker's event loop: the socket still accepts, nothing answers.
    auto release = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        hungWorker, [release] { release->tryAcquire(1, 10'000); }, Qt::QueuedConnection);

    proxy.timers.advance(4000); // the check's request goes out
    processEventsFor(100ms);
    EXPECT_EQ(service.workerObject(), hungWorker); // no answer yet, no time-out yet
    proxy.timers.advance(2000);                    // the 2 s request time-out
    ASSERT_TRUE(waitUntil([&] { return service.isRestarting(); }));
    // The hung worker cannot finish: the new one starts after the stop grace.
    processEventsFor(50ms);
    EXPECT_EQ(service.workerObject(), nullptr);
    proxy.timers.advance(500);
    ASSERT_TRUE(waitUntil([&] { return service.workerObject() != hungWorker && service.currentPort().has_value(); }));
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
    release->release();
}

// Holds up its worker's finishing phase (handlers go as the worker is deleted, before the cache
// writes its index) until the test lets it go.
class SlowToLeaveHandler final : public TileRouteHandler {
public:
    explicit SlowToLeaveHandler(std::shared_ptr<QSemaphore> leave) : _leave(std::move(leave)) {}
    ~SlowToLeaveHandler() override { _leave->tryAcquire(1, 10'000); }
    TileRoute route() const override { return {.name = QStringLiteral("slow-to-leave")}; }
    bool handle(const TileProxyRequest&, const TileProxyResponder&) override { return false; }

private:
    std::shared_ptr<QSemaphore> _leave;
};

TEST(TileProxyServiceTest, StartAwaitsAFinishingWorkerWithoutBlockingAndReadsItsIndex)
{
    auto leave = std::make_shared<QSemaphore>();
    ProxyHarness proxy([leave](TileProxyOptions& options) {
        options.routeHandlers.push_back(
            [leave](TileProxyContext&) { return std::make_unique<SlowToLeaveHandler>(leave); });
    });
    ASSERT_EQ(proxy.start().error(), QString());
    HttpRoute tile;
    tile.body = "persisted";
    proxy.upstream.setRoute("/r.png", tile);
    ASSERT_EQ(proxy.getTile("/tiles/2/2/2.png", "/r.png").status, 200);
    const QPointer<QThread> old = proxy.service->workerThread();
    proxy.service->stop();
    ASSERT_TRUE(waitUntil([&] { return old && old->isFinished(); })); // in its finishing phase

    auto result = std::make_shared<std::optional<Outcome<>>>();
    proxy.service->start().then([result](Outcome<> outcome) { *result = std::move(outcome); });
    // start() came back at once and this thread goes on; no new worker while the old one finishes.
    processEventsFor(50ms);
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(proxy.service->workerObject(), nullptr);

    leave->release(); // the old worker goes on: its handler leaves, its cache writes the index
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->error(), QString());
    const WireResponse again = proxy.getTile("/tiles/2/2/2.png", "/r.png");
    EXPECT_EQ(again.body, "persisted");
    EXPECT_EQ(proxy.upstream.requestCount("/r.png"), 1);
    leave->release(); // for the new worker's handler on its way out
}

TEST(TileProxyServiceTest, SilentWorkerFailsTheStartWithTheTimeOutText)
{
    auto release = std::make_shared<QSemaphore>();
    ProxyHarness proxy([release](TileProxyOptions& options) {
        // A handler factory that hangs keeps the worker from ever reporting.
        options.routeHandlers.push_back([release](TileProxyContext&) -> std::unique_ptr<TileRouteHandler> {
            release->tryAcquire(1, 10'000);
            return nullptr;
        });
    });
    proxy.createService();
    auto result = std::make_shared<std::optional<Outcome<>>>();
    proxy.service->start().then([result](Outcome<> outcome) { *result = std::move(outcome); });
    processEventsFor(50ms);
    EXPECT_FALSE(result->has_value());
    proxy.timers.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->error(), QStringLiteral("Tile proxy server failed to start within 0:00:02.000000"));
    EXPECT_EQ(proxy.service->workerObject(), nullptr);
    EXPECT_EQ(proxy.service->currentPort(), std::nullopt);
    release->release();
}

TEST(TileProxyServiceTest, SetupErrorFailsTheStartAndTheNextCheckRetries)
{
    ProxyHarness proxy;
    // A file where the cache directory should be.
    QFile blocker(proxy.options.cacheDirectory);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome<> started = proxy.start();
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().startsWith(QStringLiteral("error: cannot create the tile cache directory")))
        << started.error().toStdString();
    EXPECT_EQ(proxy.service->currentPort(), std::nullopt);

    ASSERT_TRUE(QFile::remove(proxy.options.cacheDirectory));
    proxy.service->startHealthCheck();
    ASSERT_TRUE(waitUntil([&] { return proxy.service->currentPort().has_value(); }));
}

TEST(TileProxyServiceTest, HealthChecksFollowTheApplicationState)
{
    ProxyHarness proxy;
    proxy.createService();
    TileProxyService& service = *proxy.service;
    service.didChangeAppLifecycleState(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return service.currentPort().has_value(); }));
    EXPECT_TRUE(service.isHealthCheckRunning());

    service.didChangeAppLifecycleState(Qt::ApplicationHidden);
    EXPECT_FALSE(service.isHealthCheckRunning());
    EXPECT_EQ(proxy.timers.pendingCount(), 0);
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200); // the server keeps serving

    // Back in front: a check runs at once (and finds the server healthy).
    service.stop();
    service.didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_TRUE(service.isHealthCheckRunning());
    ASSERT_TRUE(waitUntil([&] { return service.currentPort().has_value(); }));
}

} // namespace
