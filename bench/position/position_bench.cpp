// Own position: the fusion's line rate with three navigation sources and a 100 messages/s AIS
// feed (alone, and with the AIS service beside it as the hub feeds both), and the breadcrumb
// track at its 8,000-point cap: adding a point, encoding, decoding and measuring the full track.
#include "bench/support/run_times.h"
#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Time that the benchmark moves by hand.
class StepClock final : public Clock {
public:
    // Moves through advance() alone, so the time the services see follows the feed and not the
    // speed of the machine.
    qint64 nowMicros() const override { return _micros; }
    void advance(qint64 micros) { _micros += micros; }

private:
    qint64 _micros = 1'740'830'400'000'000;
};

// Timers that never fire: the fusion's tick plays no part in the line rate.
class StillTimers final : public TimerSource {
public:
    TimerId start(std::chrono::milliseconds, QObject*, std::function<void()>) override { return ++_next; }
    void cancel(TimerId) override {}

private:
    TimerId _next = 0;
};

// XORs the characters after the leading '$' or '!' and appends '*' with two upper-case hex digits.
// The case change covers that suffix alone, since the AIS payload in the body is case-sensitive.
QString checksummed(const QString& body)
{
    unsigned sum = 0;
    for (qsizetype i = 1; i < body.size(); ++i)
        sum ^= body[i].unicode();
    return body + QStringLiteral("*%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

// Writes degrees and minutes as one number, then the hemisphere letter, which carries the sign:
// 41.5 with two degree digits gives "4130.0000,N", -70.1 with three gives "07006.0000,W". The
// width of 7 counts the decimal point and pads minutes below ten with a zero.
QString coordinate(double value, int degreeDigits, char positive, char negative)
{
    const double a = std::fabs(value);
    const int degrees = int(a);
    return QStringLiteral("%1%2,%3")
        .arg(degrees, degreeDigits, 10, QLatin1Char('0'))
        .arg((a - degrees) * 60, 7, 'f', 4, QLatin1Char('0'))
        .arg(QLatin1Char(value < 0 ? negative : positive));
}

// Packs one position report with fixed speed, course and heading, so reports differ in vessel and
// position alone. The field widths add up to 168 bits, or 28 payload characters; the loop below
// relies on a multiple of six.
QString aisPositionReport(int mmsi, double lat, double lon)
{
    std::vector<int> bits;
    const auto put = [&bits](qint64 value, int width) {
        for (int b = width - 1; b >= 0; --b)
            bits.push_back(int((value >> b) & 1));
    };
    put(1, 6), put(0, 2), put(mmsi, 30), put(0, 4), put(0, 8), put(100, 10), put(0, 1);
    // Degrees × 600,000 gives 1/10,000 minute. A western longitude is negative and is sent as
    // 28-bit two's complement.
    put(qint64(lon * 600000) & ((1LL << 28) - 1), 28), put(qint64(lat * 600000), 27), put(900, 12), put(90, 9);
    put(0, 6 + 2 + 3 + 1 + 19);
    QString payload;
    for (std::size_t at = 0; at < bits.size(); at += 6) {
        int v = 0;
        for (std::size_t j = 0; j < 6; ++j)
            v = (v << 1) | bits[at + j];
        payload.append(QChar(v < 40 ? v + 48 : v + 56));
    }
    return checksummed(QStringLiteral("!AIVDM,1,1,,A,%1,0").arg(payload));
}

struct FeedLine {
    TaggedNmeaLine line;
    // Microseconds since the line before.
    qint64 gapMicros;
};

// One second of feed: three sources with RMC and HDT at 10 Hz each (60 lines), and 100 AIS
// position reports from the third source, spread evenly.
std::vector<FeedLine> oneSecondOfFeed()
{
    // Each tenth of a second adds six navigation lines and then ten AIS reports, 160 lines in all.
    std::vector<TaggedNmeaLine> lines;
    const QString ids[] = {QStringLiteral("gps1"), QStringLiteral("gps2"), QStringLiteral("ais")};
    int vessel = 0;
    for (int tenth = 0; tenth < 10; ++tenth) {
        for (int s = 0; s < 3; ++s) {
            // The sources lie 0.0001° apart and move 0.00001° per tenth. That is 0.0006 minutes,
            // still visible in the four decimals that coordinate() writes.
            const double lat = 41.5 + s * 0.0001 + tenth * 0.00001;
            lines.push_back(
                {ids[s], checksummed(QStringLiteral("$GPRMC,120000,A,%1,%2,5.2,87.0,230324,,")
                                         .arg(coordinate(lat, 2, 'N', 'S'), coordinate(-70.1, 3, 'E', 'W')))});
            lines.push_back({ids[s], checksummed(QStringLiteral("$HEHDT,%1,T").arg(86.0 + s, 0, 'f', 1))});
        }
        // `vessel` runs on across the tenths, so the second holds 100 different vessels and not
        // ten repeated ones.
        for (int a = 0; a < 10; ++a, ++vessel)
            lines.push_back({ids[2], aisPositionReport(366000000 + vessel, 41.4 + vessel * 0.001, -70.2)});
    }
    std::vector<FeedLine> feed;
    // 1,000,000 / 160 = 6,250 µs between lines, so one pass through the feed moves the clock by
    // exactly one second.
    const qint64 gap = 1'000'000 / qint64(lines.size());
    for (TaggedNmeaLine& line : lines)
        feed.push_back({std::move(line), gap});
    return feed;
}

// The ids must match the tags that oneSecondOfFeed() puts on its lines. Transport and port are the
// same for all three; the lines go straight to handleLine().
QList<NmeaSourceConfig> threeSources()
{
    QList<NmeaSourceConfig> sources;
    for (const char* id : {"gps1", "gps2", "ais"}) {
        NmeaSourceConfig c;
        c.id = QString::fromLatin1(id);
        c.transport = NmeaTransport::udp;
        c.port = 10110;
        sources.append(c);
    }
    return sources;
}

void fusionLines(benchmark::State& state, bool withAisService)
{
    StepClock clock;
    StillTimers timers;
    // The fusion's two callbacks capture `sources` and `matrix` by reference, so both must be
    // declared before it and outlive it.
    const QList<NmeaSourceConfig> sources = threeSources();
    const NavFailoverMatrix matrix = NavFailoverMatrix{}.ensureSources(sources);
    OwnShipPositionSource fusion([&sources] { return sources; }, [&matrix] { return matrix; }, clock, timers);
    AisService ais([] { return NmeaLinkStatus::connected; }, clock, timers, InstrumentsTelemetry::none());
    qint64 fixes = 0;
    qint64 liveMaps = 0;
    // Counts what the fusion emits. Divided by the number of lines further down, this shows how
    // much of the feed leads to a new fix or a new live map.
    QObject::connect(&fusion.positions(), &PositionFixStream::fixReceived, &fusion, [&fixes] { ++fixes; });
    QObject::connect(&fusion, &OwnShipPositionSource::liveSignalsChanged, &fusion, [&liveMaps] { ++liveMaps; });
    const std::vector<FeedLine> feed = oneSecondOfFeed();
    std::size_t i = 0;
    for (auto _ : state) {
        const FeedLine& next = feed[i];
        // The clock moves first, so the line is handled at its own arrival time. When the feed
        // starts again the same texts return, but time goes on.
        clock.advance(next.gapMicros);
        fusion.handleLine(next.line);
        if (withAisService)
            ais.handleLine(next.line);
        i = (i + 1) % feed.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fixes_per_line"] = double(fixes) / double(state.iterations());
    state.counters["live_maps_per_line"] = double(liveMaps) / double(state.iterations());
}

void BM_FusionLines(benchmark::State& state)
{
    fusionLines(state, false);
}
BENCHMARK(BM_FusionLines);

void BM_FusionAndAisServiceLines(benchmark::State& state)
{
    fusionLines(state, true);
}
BENCHMARK(BM_FusionAndAisServiceLines);

// 8,000 points in segments of 500, about 15 m apart.
BreadcrumbTrack fullTrack()
{
    BreadcrumbTrack track;
    // p = 0 opens the first segment, so back() is valid from the start. 8,000 points give 16
    // segments.
    for (int p = 0; p < BreadcrumbDataService::kMaxPoints; ++p) {
        if (p % 500 == 0)
            track.emplace_back();
        track.back().push_back(GeoPoint{41.5 + p * 0.000135, -70.123456 + p * 0.0000711});
    }
    return track;
}

void BM_TryAddPointAtCap(benchmark::State& state)
{
    StepClock clock;
    MemoryPreferenceStore store;
    // The full track must be in the store before load(), which is how the service comes to start
    // at its cap.
    store.setString(BreadcrumbDataService::kStorageKey, BreadcrumbDataService::encode(fullTrack()));
    BreadcrumbDataService breadcrumbs(store, clock);
    bool loaded = false;
    breadcrumbs.load().then([&loaded] { loaded = true; });
    // load() reports through a continuation, so the event loop has to run until it arrives. This
    // needs the QCoreApplication made in main.
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    PositionFix fix;
    fix.latitude = 42;
    fix.longitude = -70;
    breadcrumbs.tryAddPoint(fix, 1); // arms the clock
    // Points `step` seconds apart: at 5 s every point also starts a save (a copy of the track for
    // the worker), the dearest case; at 2 s every third does. Only the call is timed; a save is
    // let finish outside it.
    const qint64 stepMicros = state.range(0) * 1'000'000;
    qint64 accepted = 0;
    std::optional<qint64> lastSave;
    for (auto _ : state) {
        clock.advance(stepMicros);
        fix.latitude += 0.0001;
        // Foretells whether this call will start a save, and must agree with the service's own
        // interval: the wait below ends only when a write arrives. With 2 s steps, a save at 2 s
        // is followed by none at 4 s and 6 s and the next at 8 s.
        const bool saves = !lastSave || clock.nowMicros() - *lastSave >= 5'000'000;
        // Read before the call, so that a write which finishes at once is still noticed.
        const int writes = store.writeCount();
        const auto begin = std::chrono::steady_clock::now();
        const bool added = breadcrumbs.tryAddPoint(fix, 1);
        const auto end = std::chrono::steady_clock::now();
        // Hands the benchmark the time of the call alone; UseManualTime() makes it count this
        // instead of the whole loop body.
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        accepted += added ? 1 : 0;
        // Letting the write finish here keeps one iteration's save from running into the next
        // iteration's timed call.
        if (saves) {
            lastSave = clock.nowMicros();
            while (store.writeCount() == writes)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.SetItemsProcessed(state.iterations());
    // 1.0 means that every point was taken. A lower share means that the mean time includes calls
    // that added nothing.
    state.counters["accepted"] = double(accepted) / double(state.iterations());
    state.counters["points"] = double(BreadcrumbDataService::pointCount(breadcrumbs.breadcrumbs()));
}
// The arguments are the step in seconds. They and the manual timing become part of the run's name,
// which main uses to look up the result.
BENCHMARK(BM_TryAddPointAtCap)->Arg(5)->Arg(2)->UseManualTime();

void BM_EncodeFullTrack(benchmark::State& state)
{
    const BreadcrumbTrack track = fullTrack();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString text = BreadcrumbDataService::encode(track);
        // size() counts UTF-16 units, which equals the size in bytes as long as the text is ASCII.
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["text_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_EncodeFullTrack)->Unit(benchmark::kMillisecond);

void BM_DecodeFullTrack(benchmark::State& state)
{
    // Encoded once outside the loop, so the time covers decoding and the release of the decoded
    // track.
    const QString text = BreadcrumbDataService::encode(fullTrack());
    for (auto _ : state) {
        Outcome<BreadcrumbTrack> track = BreadcrumbDataService::decode(text);
        benchmark::DoNotOptimize(track.ok());
    }
}
BENCHMARK(BM_DecodeFullTrack)->Unit(benchmark::kMillisecond);

void BM_TotalLengthFullTrack(benchmark::State& state)
{
    const BreadcrumbTrack track = fullTrack();
    for (auto _ : state)
        benchmark::DoNotOptimize(BreadcrumbDataService::totalLength(track));
}
BENCHMARK(BM_TotalLengthFullTrack)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, as BM_TryAddPointAtCap processes events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const auto perSecond = [&times](const char* name) {
        const double ms = times.ms(name);
        return ms > 0 ? 1000.0 / ms : 0.0;
    };
    // The names must match the registered ones with their suffixes, such as "/5/manual_time" for 5
    // s steps. Times come in milliseconds, hence × 1000 for the microseconds of tryAddPoint.
    std::printf("position: fusion %.0f lines/s (3 sources, RMC+HDT at 10 Hz, 100 AIS msg/s; %.2f fixes per line), "
                "with the AIS service beside it %.0f lines/s; tryAddPoint at the 8,000-point cap %.2f us with a save, "
                "%.2f us with one save in three; "
                "full track: encode %.2f ms (%.0f KiB), decode %.2f ms, length %.3f ms\n",
                perSecond("BM_FusionLines"), times.counter("BM_FusionLines", "fixes_per_line"),
                perSecond("BM_FusionAndAisServiceLines"), times.ms("BM_TryAddPointAtCap/5/manual_time") * 1000.0,
                times.ms("BM_TryAddPointAtCap/2/manual_time") * 1000.0, times.ms("BM_EncodeFullTrack"),
                times.counter("BM_EncodeFullTrack", "text_kb"), times.ms("BM_DecodeFullTrack"),
                times.ms("BM_TotalLengthFullTrack"));
    return 0;
}
