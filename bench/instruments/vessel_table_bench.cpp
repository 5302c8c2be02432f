// Vessel-table updates with 2,000 vessels around: what the AIS service does for each decoded
// AIS message (merge into the table, publish the state), with the decoding, and with a
// listener that keeps every published table (so each update must copy the table first).
#include "bench/support/run_times.h"
#include "core/data/services/instruments/ais/ais_parser.h"
#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/models/vessel_table.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kVessels = 2000;

class StillClock final : public Clock {
public:
    // Two readings of this clock are equal, so elapsed time plays no part in the measured work.
    qint64 nowMicros() const override { return 1'740'830'400'000'000; }
};

class StillTimers final : public TimerSource {
public:
    // Drops the callback and hands out 1, 2, 3 and so on, so the ids are distinct and differ from
    // the initial 0.
    TimerId start(std::chrono::milliseconds, QObject*, std::function<void()>) override { return ++_next; }
    void cancel(TimerId) override {}

private:
    TimerId _next = 0;
};

// XORs the characters after the leading '!' and appends '*' with two hex digits. toUpper() binds
// to that suffix alone: the body must keep its case, because upper and lower case letters stand
// for different six-bit values in the payload.
QString checksummed(const QString& body)
{
    unsigned sum = 0;
    for (qsizetype i = 1; i < body.size(); ++i)
        sum ^= body[i].unicode();
    return body + QStringLiteral("*%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

// One class A position report per vessel.
std::vector<QString> positionReports()
{
    std::vector<QString> lines;
    for (int i = 0; i < kVessels; ++i) {
        std::vector<int> bits;
        // Appends the low `width` bits, highest first: put(1, 6) gives 000001.
        const auto put = [&bits](qint64 value, int width) {
            for (int b = width - 1; b >= 0; --b)
                bits.push_back(int((value >> b) & 1));
        };
        put(1, 6), put(0, 2), put(200000000 + i, 30), put(0, 4), put(0, 8), put(100 + i % 50, 10), put(0, 1);
        // Longitude in 1/10,000 minute: -74.0 × 600,000 = -44,400,000, which as a 28-bit two's
        // complement number is 224,035,456.
        put(qint64((-74.0 + i * 0.0005) * 600000) & ((1LL << 28) - 1), 28);
        // The closing 31 zero bits bring the message to 168 bits. The packing loop below takes six
        // bits at a time without a bounds test, so a changed field width must keep the total a
        // multiple of six.
        put(qint64((40.2 + i * 0.0003) * 600000), 27), put(i % 3600, 12), put(i % 360, 9), put(0, 6 + 2 + 3 + 1 + 19);
        QString payload;
        for (std::size_t at = 0; at < bits.size(); at += 6) {
            int v = 0;
            for (std::size_t j = 0; j < 6; ++j)
                v = (v << 1) | bits[at + j];
            // Values 0 to 39 map to '0' to 'W', and 40 to 63 continue at character 96: 1 becomes
            // '1', 40 becomes 96.
            payload.append(QChar(v < 40 ? v + 48 : v + 56));
        }
        lines.push_back(checksummed(QStringLiteral("!AIVDM,1,1,,A,%1,0").arg(payload)));
    }
    return lines;
}

StillClock g_clock;
StillTimers g_timers;

void BM_VesselTableMerge(benchmark::State& state)
{
    AisParser parser(g_clock);
    std::vector<VesselData> records;
    for (const QString& line : positionReports())
        records.push_back(*parser.parse(line));
    // Merging all records before timing means the loop below repeats records the table has already
    // seen, instead of measuring its first filling.
    VesselTable table;
    for (const VesselData& record : records)
        table.mergeRecord(record);
    std::size_t i = 0;
    for (auto _ : state) {
        table.mergeRecord(records[i]);
        i = (i + 1) % records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VesselTableMerge);

// `keepEvery`: a listener that keeps each published table (0 = one that only looks).
void serviceUpdates(benchmark::State& state, bool keepEvery)
{
    const std::vector<QString> lines = positionReports();
    AisService service([] { return NmeaLinkStatus::connected; }, g_clock, g_timers, InstrumentsTelemetry::none());
    VesselTable kept;
    qsizetype seen = 0;
    QObject::connect(&service, &AisService::stateChanged, &service, [&](const AisState& s) {
        seen += s.vessels.size();
        // The assignment replaces the table held before, so the listener holds one table at a
        // time, the latest.
        if (keepEvery)
            kept = s.vessels;
    });
    // One untimed pass over all vessels, so that the timed updates meet a filled table.
    for (const QString& line : lines)
        service.handleLine({QStringLiteral("bench"), line});
    std::size_t i = 0;
    for (auto _ : state) {
        service.handleLine({QStringLiteral("bench"), lines[i]});
        i = (i + 1) % lines.size();
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations());
    state.counters["vessels"] = double(service.state().vessels.size());
}

void BM_AisServiceUpdate(benchmark::State& state)
{
    serviceUpdates(state, false);
}
BENCHMARK(BM_AisServiceUpdate);

void BM_AisServiceUpdateListenerKeepsTables(benchmark::State& state)
{
    serviceUpdates(state, true);
}
BENCHMARK(BM_AisServiceUpdateListenerKeepsTables);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    // Turns milliseconds per iteration into a rate: 0.002 ms gives 500,000 updates/s. A time of
    // zero or less gives 0 instead of a division.
    const auto perSecond = [&times](const char* name) {
        const double ms = times.ms(name);
        return ms > 0 ? 1000.0 / ms : 0.0;
    };
    std::printf("vessel table, %d vessels: merge %.0f updates/s; AIS service decode+merge+publish %.0f updates/s; "
                "with a listener keeping every table %.0f updates/s\n",
                kVessels, perSecond("BM_VesselTableMerge"), perSecond("BM_AisServiceUpdate"),
                perSecond("BM_AisServiceUpdateListenerKeepsTables"));
    return 0;
}
