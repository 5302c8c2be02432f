// Start-up and clean-up cost of a full tile cache (20,000 entries): how long a new proxy
// worker spends reading the index, and how long one clean-up pass takes.
#include "bench/support/run_times.h"
#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/utils/clock.h"
#include "core/utils/timer_source.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Each benchmark fills a cache in its own temporary folder with fill(), which writes the tiles and
// the index through one TileCache and lets it go, then measures another TileCache opened over the
// same settings. Time comes from a ManualClock that moves only when told, so the order of use is
// fixed. main() runs the benchmarks through RunTimes, then reads one figure back for each by name
// and prints them against the goal.
constexpr int kEntries = 20'000;

class ManualClock final : public Clock {
public:
    qint64 nowMicros() const override { return _micros; }
    void advanceMillis(qint64 ms) { _micros += ms * 1000; }

private:
    qint64 _micros = 1'700'000'000'000'000;
};

TileCacheSettings settingsIn(const QTemporaryDir& dir, int maxEntries)
{
    TileCacheSettings settings;
    settings.directory = dir.filePath(QStringLiteral("tiles"));
    settings.indexPath = dir.filePath(QStringLiteral("kv_map_tiles_v2.json"));
    settings.maxEntries = maxEntries;
    return settings;
}

QString keyOf(int i)
{
    // The remainder and the quotient by 256 together make each key distinct: 300 gives 8/44/1 and
    // 19,999 gives 8/31/78.
    return QStringLiteral("https://tiles.example.org/sst/20260101/%1/%2/%3.png").arg(8).arg(i % 256).arg(i / 256);
}

// Fills a cache of `count` entries with small files, one millisecond of use apart; false when
// the cache could not be written.
bool fill(const TileCacheSettings& settings, ManualClock& clock, int count)
{
    TileCache cache(settings, clock, QtTimerSource::instance());
    if (!cache.open())
        return false;
    const QByteArray bytes(64, 't');
    for (int i = 0; i < count; ++i) {
        // The time passed is an hour ahead, while filling 20,000 entries moves the clock by only
        // 20 seconds, so it is still in the future when the clean-up runs.
        if (!cache.put(keyOf(i), bytes, clock.nowMillis() + 3'600'000, "\"etag\""))
            return false;
        clock.advanceMillis(1);
    }
    // The index has to be on disk before this cache goes, as the caller measures another object
    // that reads it in open().
    return cache.saveIndex().ok();
}

void BM_IndexLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    const TileCacheSettings settings = settingsIn(dir, kEntries);
    // An error set before the loop makes the loop run no iterations.
    if (!fill(settings, clock, kEntries))
        state.SkipWithError("cache not filled");
    for (auto _ : state) {
        // A new object for each iteration makes open() read the index from disk again.
        TileCache cache(settings, clock, QtTimerSource::instance());
        if (!cache.open() || cache.size() != kEntries)
            state.SkipWithError("index did not load every entry");
        benchmark::DoNotOptimize(cache.size());
    }
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CleanUpScan(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    const TileCacheSettings settings = settingsIn(dir, kEntries);
    TileCache cache(settings, clock, QtTimerSource::instance());
    if (!fill(settings, clock, kEntries) || !cache.open())
        state.SkipWithError("cache not filled");
    for (auto _ : state) {
        // The cache is exactly at its limit, so a pass removes nothing and each iteration meets
        // the same 20,000 entries.
        if (cache.cleanUp() != 0)
            state.SkipWithError("nothing should be removed");
    }
}
BENCHMARK(BM_CleanUpScan)->Unit(benchmark::kMillisecond);

void BM_CleanUpOverLimit(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    const TileCacheSettings settings = settingsIn(dir, kEntries);
    const int over = 1'000;
    TileCache cache(settings, clock, QtTimerSource::instance());
    if (!fill(settings, clock, kEntries) || !cache.open())
        state.SkipWithError("cache not filled");
    const QByteArray bytes(64, 'n');
    // Runs on across iterations (20,000 to 20,999, then from 21,000), so each put adds a new key
    // and brings the cache 1,000 over its limit again.
    int next = kEntries;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < over; ++i) {
            if (!cache.put(keyOf(next++), bytes, clock.nowMillis() + 3'600'000))
                state.SkipWithError("tile not stored");
            clock.advanceMillis(1);
        }
        state.ResumeTiming();
        if (cache.cleanUp() != over)
            state.SkipWithError("expected the least recently used to go");
    }
}
BENCHMARK(BM_CleanUpOverLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RunTimes times(RunTimes::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    const double load = times.firstMs("BM_IndexLoad");
    const double scan = times.firstMs("BM_CleanUpScan");
    const double over = times.firstMs("BM_CleanUpOverLimit");
    std::printf(
        "cache index of 20,000 entries: load %.1f ms, clean-up scan %.1f ms, clean-up of 1,000 over the limit %.1f ms "
        "(goal: each under 200 ms, well inside the 2 s worker start): %s\n",
        load, scan, over, (load >= 0 && load < 200 && scan < 200 && over < 200) ? "met" : "NOT MET");
    // The status is 0 even when the goal is not met; only the printed line tells.
    return 0;
}
