// Memory given back after bursts, measured on this process's resident size (what the desktop
// program does after an instrument flood and after a run of large tile conversions):
// - an AIS flood: 120,000 class A position reports from 30,000 vessels through the AIS service
//   (its table is capped at 10,000), with a listener that keeps the latest table as the vessel
//   view model does;
// - 24 conversions of 4096 × 4096 value tiles at once on the proxy's conversion pool size.
// After each, the figure once the allocator's next check has run (FreedMemoryReturner) against
// the goal: within 150 MB of the size before the burst. With --stock the allocator is left as
// glibc configures it and nothing is trimmed: the figures of the code before the returner.
#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/models/vessel_table.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/utils/clock.h"
#include "core/utils/freed_memory_returner.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoalMiB = 150;
constexpr int kVessels = 30'000;
constexpr int kRounds = 4;
constexpr int kConversions = 24;
constexpr int kSide = 4096;

class StillClock final : public Clock {
public:
    qint64 nowMicros() const override { return 1'740'830'400'000'000; }
};

class StillTimers final : public TimerSource {
public:
    TimerId start(std::chrono::milliseconds, QObject*, std::function<void()>) override { return ++_next; }
    void cancel(TimerId) override {}

private:
    std::atomic<TimerId> _next = 0;
};

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / kMiB;
}

QString checksummed(const QString& body)
{
    unsigned sum = 0;
    for (qsizetype i = 1; i < body.size(); ++i)
        sum ^= body[i].unicode();
    return body + QStringLiteral("*%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

// One class A position report of vessel `i` at step `round`.
QString positionReport(int i, int round)
{
    std::vector<int> bits;
    const auto put = [&bits](qint64 value, int width) {
        for (int b = width - 1; b >= 0; --b)
            bits.push_back(int((value >> b) & 1));
    };
    put(1, 6), put(0, 2), put(200000000 + i, 30), put(0, 4), put(0, 8), put(100 + i % 50, 10), put(0, 1);
    put(qint64((-74.0 + i * 0.00005 + round * 0.0001) * 600000) & ((1LL << 28) - 1), 28);
    put(qint64((40.2 + i * 0.00003) * 600000), 27), put(i % 3600, 12), put(i % 360, 9), put(0, 6 + 2 + 3 + 1 + 19);
    QString payload;
    for (std::size_t at = 0; at < bits.size(); at += 6) {
        int v = 0;
        for (std::size_t j = 0; j < 6; ++j)
            v = (v << 1) | bits[at + j];
        payload.append(QChar(v < 40 ? v + 48 : v + 56));
    }
    return checksummed(QStringLiteral("!AIVDM,1,1,,A,%1,0").arg(payload));
}

// What was kept after the burst, once the returner's check ran (unless stock).
struct Burst {
    double before = 0;
    double peak = 0;
    double after = 0;
};

void settle(bool stock)
{
    if (!stock)
        FreedMemoryReturner::returnNow();
    const struct mallinfo2 info = mallinfo2();
    std::printf("  allocator: %.0f MiB in use, %.0f MiB held free, %.0f MiB mapped blocks\n",
                double(info.uordblks) / kMiB, double(info.fordblks) / kMiB, double(info.hblkhd) / kMiB);
}

Burst aisFlood(bool stock)
{
    Burst burst;
    burst.before = residentMiB();
    StillClock clock;
    StillTimers timers;
    AisService service([] { return NmeaLinkStatus::connected; }, clock, timers, InstrumentsTelemetry::none());
    VesselTable kept;
    QObject::connect(&service, &AisService::stateChanged, &service, [&kept](const AisState& s) { kept = s.vessels; });
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kVessels; ++i)
            service.handleLine({QStringLiteral("bench"), positionReport(i, round)});
        burst.peak = std::max(burst.peak, residentMiB());
    }
    std::printf("  AIS flood: %d reports from %d vessels, table holds %lld\n", kRounds * kVessels, kVessels,
                (long long)service.state().vessels.size());
    settle(stock);
    burst.after = residentMiB();
    return burst;
}

QByteArray hostileValueTile()
{
    RgbaImage value = RgbaImage::transparent(kSide, kSide);
    std::mt19937 noise(5);
    for (std::size_t i = 0; i < value.pixels.size(); i += 4) {
        const auto u = std::uint16_t(noise());
        value.pixels[i] = std::uint8_t(u >> 8);
        value.pixels[i + 1] = std::uint8_t(u & 255);
        value.pixels[i + 3] = 255;
    }
    return *PngCodec::encodeRgba8(value, {.compressionLevel = 1});
}

Burst conversions(bool stock)
{
    const QByteArray tile = hostileValueTile();
    Burst burst;
    burst.before = residentMiB();
    const TileColorizer& colorizer = *kTileColorizers.find(u"sst_uint16");
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, TileProxyOptions::defaultPixelThreads()));
    std::vector<QFuture<qsizetype>> running;
    for (int i = 0; i < kConversions; ++i) {
        running.push_back(QtConcurrent::run(&pool, [&colorizer, &tile] {
            const std::optional<QByteArray> png = colorizer.colorize(tile, 50, 80);
            return png ? png->size() : qsizetype(-1);
        }));
    }
    qsizetype bytes = 0;
    for (QFuture<qsizetype>& future : running) {
        while (!future.isFinished()) {
            burst.peak = std::max(burst.peak, residentMiB());
            QThread::msleep(5);
        }
        bytes += future.result();
    }
    std::printf("  conversions: %d of %d x %d on %d threads, %.0f MiB of PNG out\n", kConversions, kSide, kSide,
                pool.maxThreadCount(), double(bytes) / kMiB);
    pool.waitForDone();
    settle(stock);
    burst.after = residentMiB();
    return burst;
}

bool report(const char* what, const Burst& burst)
{
    const double kept = burst.after - burst.before;
    const bool met = kept <= kGoalMiB;
    std::printf("%s: %.0f MiB before, %.0f at the peak, %.0f after (+%.0f) - goal within +%.0f MiB: %s\n", what,
                burst.before, burst.peak, burst.after, kept, kGoalMiB, met ? "met" : "NOT met (this is the floor)");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const bool stock = argc > 1 && std::strcmp(argv[1], "--stock") == 0;
    if (!stock)
        FreedMemoryReturner::configureAllocator();
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%s\n", stock ? "glibc as configured, no trim (the code before):" : "with the freed-memory returner:");
    const Burst flood = aisFlood(stock);
    const bool floodMet = report("memory after the AIS flood", flood);
    const Burst converted = conversions(stock);
    const bool conversionsMet = report("memory after the conversions", converted);
    return stock || (floodMet && conversionsMet) ? 0 : 1;
}
