// A GPX file is read and parsed on the GUI thread when it arrives, so its cost is a pause of the
// window. Measured: writing and reading back 10,000 marked points (a large collection, about
// 1 MB; goal: under 50 ms to read, below what a user notices as a stall) and reading a file at
// the 64 MiB limit (the longest pause a file can cause; reported, no goal).
#include "bench/support/run_times.h"
#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/services/sharing/gpx_importer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kPoints = 10'000;
constexpr double kReadGoalMs = 50;

std::vector<MapAnnotation> makePoints(std::size_t count)
{
    std::vector<MapAnnotation> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const GeoPoint at{.lat = 20 + std::fmod(double(i) * 0.0137, 30),
                          .lon = -120 + std::fmod(double(i) * 0.0211, 60)};
        points.push_back(MapAnnotation{.id = MapAnnotation::idFor(at),
                                       .title = QStringLiteral("Mark %1 & reef").arg(i),
                                       .point = at});
    }
    return points;
}

void BM_WriteWaypoints(benchmark::State& state)
{
    const auto points = makePoints(kPoints);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray text = GpxExporter::generateWaypointsGpx(points).toUtf8();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteWaypoints)->Unit(benchmark::kMillisecond);

void BM_ReadWaypoints(benchmark::State& state)
{
    const QByteArray text = GpxExporter::generateWaypointsGpx(makePoints(kPoints)).toUtf8();
    for (auto _ : state) {
        const Outcome<GpxData> data = GpxImporter::parse(text);
        if (!data || data->waypoints.size() != kPoints)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(data.ok());
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ReadWaypoints)->Unit(benchmark::kMillisecond);

void BM_ReadAtTheSizeLimit(benchmark::State& state)
{
    // Nearly as many points as fit below the limit.
    std::size_t count = std::size_t(GpxImporter::kMaxBytes) / 80;
    QByteArray text = GpxExporter::generateWaypointsGpx(makePoints(count)).toUtf8();
    while (text.size() > GpxImporter::kMaxBytes) {
        count = count * 19 / 20;
        text = GpxExporter::generateWaypointsGpx(makePoints(count)).toUtf8();
    }
    for (auto _ : state) {
        const Outcome<GpxData> data = GpxImporter::parse(text);
        if (!data)
            state.SkipWithError(data.error().toStdString().c_str());
        benchmark::DoNotOptimize(data.ok());
    }
    state.counters["bytes"] = double(text.size());
    state.counters["points"] = double(count);
}
BENCHMARK(BM_ReadAtTheSizeLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const double readMs = times.ms("BM_ReadWaypoints");
    std::printf("gpx: %zu points written in %.1f ms, read in %.1f ms (goal < %.0f ms): %s; "
                "a file near the 64 MiB limit (%.0f MB) read in %.0f ms\n",
                kPoints, times.ms("BM_WriteWaypoints"), readMs, kReadGoalMs,
                readMs >= 0 && readMs < kReadGoalMs ? "goal met" : "GOAL MISSED",
                times.counter("BM_ReadAtTheSizeLimit/iterations:3", "bytes") / 1e6,
                times.ms("BM_ReadAtTheSizeLimit/iterations:3"));
    benchmark::Shutdown();
    return 0;
}
