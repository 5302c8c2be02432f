// The map rewrites two GeoJSON sources on every change: the breadcrumb track (on every accepted
// own position) and the AIS vessels (on every vessel update). Building and serialising them must
// stay well inside a frame: goals 20 ms for a 100,000-point track and 3 ms for 2,000 vessels.
// Measured both ways: the JSON tree serialised by nlohmann (what a surface taking a JSON value
// does) and the direct text writer; the summary line judges the text writer.
#include "bench/support/run_times.h"
#include "core/ui/marks/view_models/map_style_helper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTrackPoints = 100'000;
constexpr std::size_t kTrackSegments = 10;
constexpr std::size_t kVessels = 2'000;
constexpr double kTrackGoalMs = 20;
constexpr double kVesselGoalMs = 3;

// A wandering track off the coast, in segments as a track with gaps has them; coordinates with
// the five decimals the breadcrumb store keeps.
std::vector<std::vector<GeoPoint>> makeTrack()
{
    std::vector<std::vector<GeoPoint>> track(kTrackSegments);
    double lat = 41.5;
    double lon = -70.1;
    for (std::size_t i = 0; i < kTrackPoints; ++i) {
        lat += 0.00001 * std::sin(double(i) / 300.0) + 0.000003;
        lon += 0.00001 * std::cos(double(i) / 470.0);
        track[i * kTrackSegments / kTrackPoints].push_back({std::round(lat * 1e5) / 1e5, std::round(lon * 1e5) / 1e5});
    }
    return track;
}

std::vector<AisMapVessel> makeVessels()
{
    std::vector<AisMapVessel> vessels;
    vessels.reserve(kVessels);
    for (std::size_t i = 0; i < kVessels; ++i) {
        AisMapVessel v;
        v.mmsi = 366'000'000 + qint64(i);
        v.lat = 30 + double(i % 97) * 0.0137;
        v.lng = -80 + double(i % 89) * 0.0211;
        if (i % 3 != 0)
            v.heading = double(i % 360);
        if (i % 2 == 0)
            v.cog = double((i * 7) % 360) + 0.5;
        v.sog = double(i % 25) / 2.0;
        if (i % 4 != 0)
            v.name = QStringLiteral("VESSEL %1").arg(i);
        vessels.push_back(std::move(v));
    }
    return vessels;
}

void BM_BreadcrumbTreeThenDump(benchmark::State& state)
{
    const auto track = makeTrack();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = MapStyleHelper::breadcrumbGeoJson(track).dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_BreadcrumbTreeThenDump)->Unit(benchmark::kMillisecond);

void BM_BreadcrumbText(benchmark::State& state)
{
    const auto track = makeTrack();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = MapStyleHelper::breadcrumbGeoJsonText(track);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_BreadcrumbText)->Unit(benchmark::kMillisecond);

void BM_VesselTreeThenDump(benchmark::State& state)
{
    const auto vessels = makeVessels();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = MapStyleHelper::aisGeoJson(vessels, 366'000'042).dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_VesselTreeThenDump)->Unit(benchmark::kMillisecond);

void BM_VesselText(benchmark::State& state)
{
    const auto vessels = makeVessels();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = MapStyleHelper::aisGeoJsonText(vessels, 366'000'042);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_VesselText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const double trackMs = times.ms("BM_BreadcrumbText");
    const double vesselMs = times.ms("BM_VesselText");
    const bool met = trackMs >= 0 && vesselMs >= 0 && trackMs < kTrackGoalMs && vesselMs < kVesselGoalMs;
    std::printf("marks: breadcrumb source (%zu points) %.2f ms as text, %.2f ms as tree + dump (goal < %.0f ms); "
                "vessel source (%zu vessels) %.3f ms as text, %.3f ms as tree + dump (goal < %.0f ms): %s\n",
                kTrackPoints, trackMs, times.ms("BM_BreadcrumbTreeThenDump"), kTrackGoalMs, kVessels, vesselMs,
                times.ms("BM_VesselTreeThenDump"), kVesselGoalMs, met ? "goals met" : "GOAL MISSED");
    benchmark::Shutdown();
    return 0;
}
