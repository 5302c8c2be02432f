// What telemetry costs the code that records: a span recorded on the calling thread with the
// global attributes and the batch processor (goal < 5 µs), the same call with telemetry off, the
// OTLP encoding of a full batch, and keeping one more request in a full offline buffer, in memory
// and in the preference file the application uses.
#include "bench/support/run_times.h"
#include "core/data/services/instruments/telemetry/tracing_instruments_telemetry.h"
#include "core/data/services/telemetry/batch_span_processor.h"
#include "core/data/services/telemetry/offline_http_client.h"
#include "core/data/services/telemetry/otlp_trace_encoder.h"
#include "core/data/services/telemetry/span_exporter.h"
#include "core/data/services/tiles/layers/layer_telemetry.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/clock.h"
#include "core/utils/telemetry/telemetry_service.h"
#include "core/utils/timer_source.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

// Both recorded calls, layer selection and instruments connect, must stay below this for the
// program to exit with 0.
constexpr double kGoalMicros = 5.0;
// Spans recorded between two drains. The queue is given twice as much room, 100,000, so the 50,000
// waiting at a drain fit, and the batch size lets one export take them all.
constexpr int kDrainEvery = 50'000;

class NullExporter final : public SpanExporter {
public:
    QCoro::Task<> exportBatch(std::vector<SpanRecord> spans) override
    {
        exported += spans.size();
        co_return;
    }
    void keepForLater(std::vector<SpanRecord>) override {}
    std::size_t exported = 0;
};

// Telemetry on, with the batch processor feeding an exporter that sends nothing; the queue is
// drained outside the timed part.
struct Recording {
    // The 24 h delay keeps the scheduled export from falling inside a measurement.
    Recording()
        : processor(std::make_shared<BatchSpanProcessor>(exporter, QtTimerSource::instance(),
                                                         BatchSpanProcessorOptions{.scheduledDelay = 24h,
                                                                                   .maxQueueSize = kDrainEvery * 2,
                                                                                   .maxExportBatchSize = kDrainEvery}))
    {
        TelemetryService::init({.clock = &SystemClock::instance(), .exportProcessor = processor});
    }
    ~Recording()
    {
        // The service is reset before the processor is shut down, so that it is not left recording
        // into a stopped one.
        TelemetryService::reset();
        processor->shutdown();
    }
    // `done` counts from 1, so the queue is drained after spans 50,000, 100,000 and so on. The
    // other calls cost the timed loop one remainder and a return.
    void drain(benchmark::State& state, int done)
    {
        if (done % kDrainEvery != 0)
            return;
        state.PauseTiming();
        // The benchmark loop does not return to an event loop by itself, so pending events get
        // their turn only here, with the clock stopped.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Declared before the processor that is given it, so it is constructed first and destroyed
    // last.
    NullExporter exporter;
    std::shared_ptr<BatchSpanProcessor> processor;
};

void BM_TrackLayerSelected(benchmark::State& state)
{
    Recording recording;
    const QString dataType = QStringLiteral("SST");
    const QString instrument = QStringLiteral("MODIS-A");
    int done = 0;
    for (auto _ : state) {
        LayerTelemetry::trackLayerSelected(dataType, instrument);
        recording.drain(state, ++done);
    }
    state.SetItemsProcessed(state.iterations());
    // With drops, the time would partly be that of a full queue turning spans away. The error
    // makes RunTimes skip the run, so ms() gives -1 and main reports the goal as missed.
    if (recording.processor->droppedCount() != 0)
        state.SkipWithError("spans were dropped");
}
BENCHMARK(BM_TrackLayerSelected);

void BM_TrackInstrumentsConnect(benchmark::State& state)
{
    Recording recording;
    // Built once outside the loop, so that filling the record is not part of the measured time.
    const InstrumentsConnectRecord record{.transport = QStringLiteral("tcp"),
                                          .outcome = QStringLiteral("error"),
                                          .durationMs = 31,
                                          .port = 10110,
                                          .host = QStringLiteral("192.168.1.20"),
                                          .error = QStringLiteral("connect_failed")};
    int done = 0;
    for (auto _ : state) {
        TracingInstrumentsTelemetry::instance().trackConnect(record);
        recording.drain(state, ++done);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackInstrumentsConnect);

void BM_TrackWhileOff(benchmark::State& state)
{
    // Makes sure telemetry is off whatever ran before in this process.
    TelemetryService::reset();
    const QString dataType = QStringLiteral("SST");
    for (auto _ : state)
        LayerTelemetry::trackLayerSelected(dataType, dataType);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackWhileOff);

// Makes real spans by recording them through the service, with a processor that keeps each
// finished one. It replaces the processor in use and leaves telemetry off, so it must not be
// called while a Recording is alive.
std::vector<SpanRecord> sampleSpans(int count)
{
    std::vector<SpanRecord> spans;
    struct Keep final : SpanProcessor {
        std::vector<SpanRecord>* into;
        void onStart(SpanRecord&) override {}
        void onEnd(SpanRecord&& span) override { into->push_back(std::move(span)); }
        void forceFlush() override {}
        void shutdown() override {}
    };
    auto keep = std::make_shared<Keep>();
    keep->into = &spans;
    TelemetryService::init({.clock = &SystemClock::instance(), .exportProcessor = keep});
    // The index serves as the duration, so the spans are not all identical.
    for (int i = 0; i < count; ++i)
        TracingInstrumentsTelemetry::instance().trackConnect({.transport = QStringLiteral("tcp"),
                                                              .outcome = QStringLiteral("connected"),
                                                              .durationMs = i,
                                                              .port = 10110,
                                                              .host = QStringLiteral("192.168.1.20")});
    // The processor points at the local vector, so the service has to be reset before the function
    // returns and that pointer goes stale.
    TelemetryService::reset();
    return spans;
}

void BM_EncodeFullBatch(benchmark::State& state)
{
    const std::vector<SpanRecord> spans = sampleSpans(512);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray body = OtlpTraceEncoder::encode(spans, TelemetryService::kServiceName);
        // Each iteration encodes the same spans, so the last size stands for all of them.
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_kib"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_EncodeFullBatch)->Unit(benchmark::kMicrosecond);

// A full buffer of requests the size of a 20-span export, then one more kept per iteration (the
// oldest goes). First argument 0: in memory; 1: the INI preference file.
void BM_AppendToFullBuffer(benchmark::State& state)
{
    // Order matters for these locals, as they are destroyed in reverse: the client goes before the
    // store it was given, and the store before the directory that holds its file.
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> store;
    if (state.range(0) == 0)
        store = std::make_unique<MemoryPreferenceStore>();
    else
        store = std::make_unique<SettingsPreferenceStore>(dir.filePath(QStringLiteral("preferences.ini")));
    const QUrl url(QStringLiteral("https://collector.example.invalid/otlp/v1/traces"));
    // Both delays are far longer than a run, so that timed flushes stay out of the measurement.
    OfflineHttpClientOptions options{.flushInterval = 24h, .firstFlushDelay = 24h};
    // Zero keeps the default byte bound; 5120 gives 5120 * 1024 = 5,242,880 bytes.
    if (state.range(1) > 0)
        options.maxBufferedBytes = state.range(1) * 1024;
    OfflineHttpClient client(*store, QtTimerSource::instance(), url, QStringLiteral("dXNlcjp0b2tlbg=="), options);
    const QByteArray body = OtlpTraceEncoder::encode(sampleSpans(20), TelemetryService::kServiceName);
    const OutgoingRequest request{
        url, {{"Content-Type", "application/x-protobuf"}, {"Authorization", "Basic dXNlcjp0b2tlbg=="}}, body};
    // Ten requests beyond the count limit, so the buffer is already full when timing starts,
    // whether the count or the byte bound is reached first.
    for (int i = 0; i < options.maxBufferedRequests + 10; ++i)
        client.bufferRequest(request);
    for (auto _ : state)
        benchmark::DoNotOptimize(client.bufferRequest(request));
    state.counters["stored"] = double(client.bufferedRequests().size());
    // value(0) gives a default element when the list is empty, so the counter would then read 0.
    state.counters["element_kib"] = double(client.bufferedRequests().value(0).size()) / 1024.0;
}
// Second argument: a byte bound in KiB other than the default, to show what a larger one costs.
BENCHMARK(BM_AppendToFullBuffer)->Args({0, 0})->Args({1, 0})->Args({1, 5120})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, because drain() processes its events.
    QCoreApplication app(argc, argv);
    // The buffer's "full, dropped the oldest" line would flood the output.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvara.telemetry.info=false"));
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    // A run that failed or was filtered out gives -1, which becomes -1000 here. The tests for > 0
    // below then count it as a missed goal and not as a very fast call.
    const double spanMicros = times.ms("BM_TrackLayerSelected") * 1000.0;
    const double connectMicros = times.ms("BM_TrackInstrumentsConnect") * 1000.0;
    const bool met = spanMicros > 0 && connectMicros > 0 && spanMicros < kGoalMicros && connectMicros < kGoalMicros;
    // At 2.5 us per span the rate prints as 1e6 / 2.5 = 400,000 spans/s, and a missing run prints
    // 0. The names with slashes are the benchmark followed by its arguments, so they must change
    // together with the Args above. The 5120 KiB case shows up only in the console table.
    std::printf(
        "telemetry: span on the caller %.2f us (\"layer selected\", %.0f spans/s), %.2f us (instruments.connect); "
        "off %.3f us; encode 512 spans %.0f us; append to a full buffer %.3f ms in memory, %.1f ms in the "
        "preference file; goal < %.0f us per span: %s\n",
        spanMicros, spanMicros > 0 ? 1e6 / spanMicros : 0.0, connectMicros, times.ms("BM_TrackWhileOff") * 1000.0,
        times.ms("BM_EncodeFullBatch") * 1000.0, times.ms("BM_AppendToFullBuffer/0/0"),
        times.ms("BM_AppendToFullBuffer/1/0"), kGoalMicros, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
