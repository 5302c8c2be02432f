// Productivity tiles: render time per 256 × 256 tile in both modes with in-memory sources
// (against the goal of 10 ms with elevation; no other program draws these tiles, so there is no
// peer to run beside it), the decode and encode inside it, and the latency of the proxy's cache hits while a burst of
// renders is queued.
#include "bench/support/run_times.h"
#include "core/data/content/fish_table.h"
#include "core/data/content/species_ranges.h"
#include "core/data/models/habitat_envelope.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/productivity/depth_grid.h"
#include "core/data/services/tiles/productivity/productivity_route_handler.h"
#include "core/data/services/tiles/productivity/productivity_tile_service.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/utils/clock.h"
#include "core/utils/timer_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBurst = 50;
constexpr double kGoalP99Ms = 20;
constexpr double kGoalRenderMs = 10;
// Never contacted: every source tile is put into the cache before the proxy starts.
const QString kUpstream = QStringLiteral("http://127.0.0.1:9");

// A value tile whose raw value runs along a diagonal between `from` and `to`.
QByteArray gradientTile(int from, int to)
{
    RgbaImage image = RgbaImage::transparent(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int raw = from + (to - from) * (x + y) / 510;
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(raw >> 8);
            p[1] = std::uint8_t(raw & 255);
            p[3] = 255;
        }
    }
    return *PngCodec::encodeRgba8(image);
}

// Elevation with ridges, 60 to 900 m deep, so the structure signal does real work.
QByteArray reliefTile()
{
    RgbaImage image = RgbaImage::transparent(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double depth = 480 + 420 * std::sin(x / 9.0) * std::cos(y / 13.0);
            const auto code = static_cast<quint32>((6000 - depth + 10000) * 10);
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(code >> 16);
            p[1] = std::uint8_t(code >> 8);
            p[2] = std::uint8_t(code);
            p[3] = 255;
        }
    }
    return *PngCodec::encodeRgba8(image);
}

struct Sources {
    // SST 68 … 86 °F, chlorophyll about 0.03 … 1.3 mg/m³, aggregation 0 … 1.
    QByteArray sst = gradientTile(36'000, 54'000);
    QByteArray chl = gradientTile(15'000, 40'000);
    QByteArray agg = gradientTile(0, 65'535);
    QByteArray dem = reliefTile();
};

const Sources& sources()
{
    static const Sources kSources;
    return kSources;
}

ProductivityTileService::DrawInput drawInput(bool dataMode, bool withElevation = true)
{
    ProductivityTileService::DrawInput input;
    input.dataMode = dataMode;
    input.z = 6;
    input.x = 20;
    input.y = 27;
    input.hasElevation = withElevation;
    input.envelope = HabitatEnvelope::fromFish(*fishBaseDataById(QStringLiteral("yellowfin")));
    input.sstPng = sources().sst;
    input.chlPng = sources().chl;
    input.aggPng = sources().agg;
    if (withElevation)
        input.depthPng = sources().dem;
    return input;
}

// Mean time per tile: visual, data, visual without elevation.

void BM_DrawTile(benchmark::State& state)
{
    const bool dataMode = state.range(0) == 1;
    const auto input = drawInput(dataMode);
    for (auto _ : state) {
        auto png = ProductivityTileService::drawTile(input);
        benchmark::DoNotOptimize(png);
    }
    state.SetLabel(dataMode ? "data" : "visual");
}
BENCHMARK(BM_DrawTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same without elevation: no depth test and no structure search.
void BM_DrawTileWithoutElevation(benchmark::State& state)
{
    const auto input = drawInput(false, false);
    for (auto _ : state) {
        auto png = ProductivityTileService::drawTile(input);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_DrawTileWithoutElevation)->Unit(benchmark::kMillisecond);

// The same for a species with a range (the white marlin's two polygons both hold the tile's
// box), as the proxy draws it: every pixel is tested against the range.
void BM_DrawTileInRange(benchmark::State& state)
{
    auto input = drawInput(false);
    input.envelope = HabitatEnvelope::fromFish(*fishBaseDataById(QStringLiteral("marlinWhite")));
    input.range = speciesRangeForId(QStringLiteral("marlinWhite"));
    for (auto _ : state) {
        auto png = ProductivityTileService::drawTile(input);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_DrawTileInRange)->Unit(benchmark::kMillisecond);

// The fixed costs inside a render: decoding the four sources (with the depths of the
// elevation tile) and encoding the drawn tile. The rest is the pixel work.
void BM_DecodeSources(benchmark::State& state)
{
    for (auto _ : state) {
        auto sst = PngCodec::decodeRgba8(sources().sst);
        auto chl = PngCodec::decodeRgba8(sources().chl);
        auto agg = PngCodec::decodeRgba8(sources().agg);
        DepthGrid depths(*PngCodec::decodeRgba8(sources().dem));
        benchmark::DoNotOptimize(sst);
        benchmark::DoNotOptimize(chl);
        benchmark::DoNotOptimize(agg);
        benchmark::DoNotOptimize(depths);
    }
}
BENCHMARK(BM_DecodeSources)->Unit(benchmark::kMillisecond);

void BM_EncodeTile(benchmark::State& state)
{
    const RgbaImage drawn = *PngCodec::decodeRgba8(*ProductivityTileService::drawTile(drawInput(false)));
    for (auto _ : state) {
        auto png = PngCodec::encodeRgba8(drawn);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_EncodeTile)->Unit(benchmark::kMillisecond);

// One GET on its own connection; reports the whole answer's arrival.
class Request : public QObject {
public:
    Request(quint16 port, const QByteArray& target, std::function<void(int status, double ms)> done)
        : _done(std::move(done))
    {
        _timer.start();
        connect(&_socket, &QTcpSocket::connected, this, [this, target] {
            _socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(_socket.peerPort())
                          + "\r\nConnection: close\r\n\r\n");
        });
        connect(&_socket, &QTcpSocket::readyRead, this, [this] { _received += _socket.readAll(); });
        connect(&_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        _socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    ~Request() override { QObject::disconnect(&_socket, nullptr, this, nullptr); }

private:
    void finish()
    {
        if (_finished)
            return;
        _finished = true;
        _received += _socket.readAll();
        const int status = _received.mid(9, 3).toInt();
        _done(status, _timer.nsecsElapsed() / 1e6);
    }

    QTcpSocket _socket;
    QElapsedTimer _timer;
    QByteArray _received;
    std::function<void(int, double)> _done;
    bool _finished = false;
};

struct BurstResult {
    bool ok = false;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    int hits = 0;
    int rendered = 0;
    double burstMs = 0;
};

QString sourceUrl(const char* name, int x)
{
    return kUpstream + QStringLiteral("/%1/6/%2/27.png").arg(QLatin1String(name)).arg(x);
}

QByteArray templateParam(const char* name)
{
    return QUrl::toPercentEncoding(kUpstream + QStringLiteral("/%1/__Z__/__X__/__Y__.png").arg(QLatin1String(name)));
}

// Starts a proxy over a cache that already holds every source tile, fires kBurst renders at
// once and meanwhile asks, one after another, for a cached pass-through tile.
BurstResult runBurst(int pixelThreads)
{
    BurstResult result;
    QTemporaryDir dir;
    TileProxyOptions options;
    options.cacheDirectory = dir.filePath(QStringLiteral("kv_map_tiles_v2"));
    options.indexPath = dir.filePath(QStringLiteral("kv_map_tiles_v2.json"));
    options.upstreamBaseUrls = {kUpstream};
    ProductivityRouteHandler::Options handlerOptions;
    handlerOptions.pixelThreads = pixelThreads;
    options.routeHandlers.push_back(ProductivityRouteHandler::factory(handlerOptions));

    const Clock& clock = SystemClock::instance();
    {
        TileCache cache(TileCacheSettings{options.cacheDirectory, options.indexPath}, clock, QtTimerSource::instance());
        if (!cache.open())
            return result;
        const qint64 validUntil = clock.nowMillis() + 24LL * 3600 * 1000;
        bool stored = true;
        for (int x = 0; x < kBurst; ++x) {
            stored = stored && cache.put(sourceUrl("sst", x), sources().sst, validUntil).ok();
            stored = stored && cache.put(sourceUrl("chl", x), sources().chl, validUntil).ok();
            stored = stored && cache.put(sourceUrl("agg", x), sources().agg, validUntil).ok();
            stored = stored && cache.put(sourceUrl("dem", x), sources().dem, validUntil).ok();
        }
        stored = stored && cache.put(kUpstream + QStringLiteral("/hit.png"), sources().sst, validUntil).ok();
        if (!stored || !cache.saveIndex())
            return result;
    }

    TileProxyService proxy(options, clock, QtTimerSource::instance());
    bool started = false;
    proxy.start().then([&](const Outcome<>& outcome) { started = outcome.ok(); });
    QElapsedTimer wait;
    wait.start();
    while (!proxy.currentPort() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!proxy.currentPort())
        return result;
    const auto port = quint16(*proxy.currentPort());
    const QByteArray hitTarget = "/tiles/6/1/1.png?url=" + QUrl::toPercentEncoding(kUpstream + "/hit.png");

    std::vector<double> latencies;
    int answered = 0;
    bool probing = true;
    bool probeInFlight = false;
    // Owned here, destroyed before the proxy and never from inside their own callbacks.
    std::vector<std::unique_ptr<Request>> requests;
    QObject context;
    std::function<void()> probe = [&] {
        probeInFlight = true;
        // A hit asked for while renders are outstanding counts, however late it is answered.
        const bool duringBurst = answered < kBurst;
        requests.push_back(std::make_unique<Request>(port, hitTarget, [&, duringBurst](int status, double ms) {
            probeInFlight = false;
            if (status == 200 && duringBurst) {
                latencies.push_back(ms);
                result.hits++;
            }
            if (probing)
                QTimer::singleShot(0, &context, probe);
        }));
    };

    QElapsedTimer burst;
    burst.start();
    for (int x = 0; x < kBurst; ++x) {
        const QByteArray target = "/productivity/6/" + QByteArray::number(x) + "/27.png?sst=" + templateParam("sst")
                                  + "&chl=" + templateParam("chl") + "&agg=" + templateParam("agg")
                                  + "&dem=" + templateParam("dem") + "&fish=yellowfin" + (x % 2 ? "&mode=data" : "");
        requests.push_back(std::make_unique<Request>(port, target, [&](int status, double) {
            ++answered;
            result.rendered += status == 200 ? 1 : 0;
            if (answered == kBurst)
                result.burstMs = burst.nsecsElapsed() / 1e6;
        }));
    }
    probe();
    while (answered < kBurst && burst.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    probing = false;
    QElapsedTimer drain;
    drain.start();
    while (probeInFlight && drain.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Q_UNUSED(started);

    result.ok = answered == kBurst && !latencies.empty();
    result.p50 = percentile(latencies, 0.50);
    result.p99 = percentile(latencies, 0.99);
    result.max = percentile(latencies, 1.0);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    const BurstResult pooled = runBurst(2);
    const BurstResult inlineOnWorker = runBurst(0);
    for (const auto& [name, r] : {std::pair{"pool of 2", pooled}, std::pair{"inline on the worker", inlineOnWorker}}) {
        std::printf("burst (%s): %d/%d rendered in %.0f ms; %d cache hits meanwhile, p50 %.2f ms, p99 %.2f ms, "
                    "max %.2f ms\n",
                    name, r.rendered, kBurst, r.burstMs, r.hits, r.p50, r.p99, r.max);
    }
    // The slower mode stands for the render.
    const double renderMs = std::max(times.ms("BM_DrawTile/0"), times.ms("BM_DrawTile/1"));
    const double decodeMs = times.ms("BM_DecodeSources");
    const double encodeMs = times.ms("BM_EncodeTile");
    const bool renderMet = renderMs > 0 && renderMs <= kGoalRenderMs;
    const bool met = pooled.ok && pooled.p99 < kGoalP99Ms;
    std::printf("productivity: render %.2f ms per 256x256 tile with elevation (goal <= %.0f ms: %s; visual %.2f, "
                "data %.2f ms; of it decode %.2f, pixel work %.2f, encode %.2f ms), %.2f ms in a species' range, %.2f "
                "ms without elevation; "
                "cache-hit p99 %.2f ms during a burst of %d renders (goal < %.0f ms: %s); pixel work on the worker "
                "itself: p99 %.2f ms\n",
                renderMs, kGoalRenderMs, renderMet ? "met" : "NOT MET", times.ms("BM_DrawTile/0"),
                times.ms("BM_DrawTile/1"), decodeMs, renderMs - decodeMs - encodeMs, encodeMs,
                times.ms("BM_DrawTileInRange"), times.ms("BM_DrawTileWithoutElevation"), pooled.p99, kBurst, kGoalP99Ms,
                met ? "met" : "MISSED", inlineOnWorker.p99);
    return pooled.ok ? 0 : 1;
}
