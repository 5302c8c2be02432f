// Telemetry end to end against a loopback collector: spans leave as OTLP protobuf (read back with
// the same messages and with protoc --decode_raw) on the traces path with the credentials, bridge
// an offline period through the buffer, go in bounded batches, are kept at shut-down, and nothing
// at all happens without a usable collector address.
#include "core/data/services/telemetry/telemetry_pipeline.h"

#include "core/data/services/instruments/telemetry/tracing_instruments_telemetry.h"
#include "core/data/services/marks/marks_telemetry.h"
#include "core/data/services/review/review_telemetry.h"
#include "core/data/services/telemetry/otlp_trace.pb.h"
#include "core/data/services/tiles/layers/layer_telemetry.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/info/view_models/info_telemetry.h"
#include "core/ui/species/view_models/species_telemetry.h"
#include "core/utils/telemetry/telemetry_service.h"
#include "tests/core/data/services/telemetry/scripted_collector.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

const QString kCredentials = QStringLiteral("dXNlci03OnMzY3IzdC10MGszbg==");

kelvara::otlp::ExportTraceServiceRequest decode(const QByteArray& body)
{
    kelvara::otlp::ExportTraceServiceRequest request;
    EXPECT_TRUE(request.ParseFromArray(body.constData(), int(body.size())));
    return request;
}

// Key and value of an attribute as text, with the value's wire type: "data_type=SST".
QStringList attributeTexts(const google::protobuf::RepeatedPtrField<kelvara::otlp::KeyValue>& attributes)
{
    QStringList texts;
    for (const kelvara::otlp::KeyValue& kv : attributes) {
        const kelvara::otlp::AnyValue& v = kv.value();
        QString value;
        switch (v.value_case()) {
        case kelvara::otlp::AnyValue::kStringValue:
            value = QString::fromStdString(v.string_value());
            break;
        case kelvara::otlp::AnyValue::kIntValue:
            value = QStringLiteral("int:%1").arg(v.int_value());
            break;
        case kelvara::otlp::AnyValue::kDoubleValue:
            value = QStringLiteral("double:%1").arg(v.double_value());
            break;
        case kelvara::otlp::AnyValue::kBoolValue:
            value = QStringLiteral("bool:%1").arg(v.bool_value());
            break;
        default:
            value = QStringLiteral("?");
            break;
        }
        texts.append(QString::fromStdString(kv.key()) + QLatin1Char('=') + value);
    }
    return texts;
}

struct Telemetry {
    explicit Telemetry(const QString& collectorUrl, TelemetryPipelineOptions options = {})
        : timers(&clock), pipeline(TelemetryPipeline::start(collectorUrl, kCredentials, store, clock, timers, options))
    {
    }
    ~Telemetry() { pipeline.reset(); }

    FakeClock clock{1'717'000'000'123'456};
    FakeTimerSource timers;
    MemoryPreferenceStore store;
    std::unique_ptr<TelemetryPipeline> pipeline;
};

TEST(OtlpExport, SpansReachTheCollectorAsOtlpProtobuf)
{
    ScriptedCollector collector;
    // A base address with a trailing slash still gives the one traces path.
    Telemetry telemetry(collector.server.baseUrl() + QStringLiteral("/"));
    ASSERT_TRUE(telemetry.pipeline);
    const qint64 at = telemetry.clock.nowMicros();
    LayerTelemetry::trackLayerSelected("SST", "MODIS-A");
    TracingInstrumentsTelemetry::instance().trackConnect({.transport = "tcp",
                                                          .outcome = "error",
                                                          .durationMs = 31,
                                                          .port = 10110,
                                                          .host = "192.168.1.20",
                                                          .error = "connect_failed"});
    MarksTelemetry::trackAnnotationSaved("p-1", "Ledge", GeoPoint{.lat = 36.5, .lon = -121.75});
    TracingInstrumentsTelemetry::instance().trackEnabled(1, 2);

    telemetry.timers.advance(5'000); // the batch processor's schedule
    ASSERT_TRUE(waitUntil([&] { return collector.server.requestCount() == 1; }));
    const RecordedRequest sent = collector.server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.target, QByteArray("/otlp/v1/traces"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/x-protobuf"));
    EXPECT_EQ(sent.header("Authorization"), "Basic " + kCredentials.toUtf8());

    const kelvara::otlp::ExportTraceServiceRequest request = decode(sent.body);
    ASSERT_EQ(request.resource_spans_size(), 1);
    const kelvara::otlp::ResourceSpans& resource = request.resource_spans(0);
    EXPECT_EQ(attributeTexts(resource.resource().attributes()), QStringList{"service.name=kelvara"});
    ASSERT_EQ(resource.scope_spans_size(), 1);
    EXPECT_EQ(resource.scope_spans(0).scope().name(), "kelvara");
    const auto& spans = resource.scope_spans(0).spans();
    ASSERT_EQ(spans.size(), 4);

    QStringList names;
    for (const kelvara::otlp::Span& span : spans) {
        names.append(QString::fromStdString(span.name()));
        EXPECT_EQ(span.trace_id().size(), 16u);
        EXPECT_EQ(span.span_id().size(), 8u);
        EXPECT_TRUE(span.parent_span_id().empty());
        EXPECT_EQ(span.kind(), kelvara::otlp::Span::SPAN_KIND_INTERNAL);
        EXPECT_EQ(span.start_time_unix_nano(), quint64(at) * 1000);
        EXPECT_EQ(span.end_time_unix_nano(), quint64(at) * 1000);
        // The global attributes lead every span.
        const QStringList attributes = attributeTexts(span.attributes());
        ASSERT_GE(attributes.size(), 6);
        EXPECT_EQ(attributes[1], "os.name=linux");
        EXPECT_EQ(attributes[3], "device.form=desktop");
    }
    EXPECT_EQ(names, QStringList({"layer selected", "instruments.connect", "annotation_saved", "instruments.enabled"}));
    EXPECT_EQ(attributeTexts(spans[0].attributes()).mid(6), QStringList({"data_type=SST", "instrument=MODIS-A"}));
    EXPECT_FALSE(spans[0].has_status());
    EXPECT_EQ(attributeTexts(spans[1].attributes()).mid(6),
              QStringList({"instruments.transport=tcp", "instruments.outcome=error", "instruments.duration_ms=int:31",
                           "instruments.port=int:10110", "instruments.host_kind=private",
                           "instruments.error=connect_failed"}));
    EXPECT_EQ(spans[1].status().code(), kelvara::otlp::Status::STATUS_CODE_ERROR);
    EXPECT_EQ(spans[1].status().message(), "connect_failed");
    EXPECT_EQ(attributeTexts(spans[2].attributes()).mid(6),
              QStringList({"lat=double:36.5", "lng=double:-121.75", "annotation_id=p-1", "annotation_title=Ledge"}));
    EXPECT_EQ(attributeTexts(spans[3].attributes()).mid(6),
              QStringList({"instruments.enabled=bool:1", "instruments.source_count=int:2",
                           "instruments.connectable_count=int:1"}));
    EXPECT_EQ(spans[3].status().code(), kelvara::otlp::Status::STATUS_CODE_OK);

    // protoc reads the body without our messages: field 1 (resource spans) > 2 (scope spans) >
    // 2 (spans) > 5 (name).
    QProcess protoc;
    protoc.start(QStringLiteral(KELVARA_PROTOC), {QStringLiteral("--decode_raw")});
    ASSERT_TRUE(protoc.waitForStarted(10'000));
    protoc.write(sent.body);
    protoc.closeWriteChannel();
    ASSERT_TRUE(protoc.waitForFinished(10'000));
    EXPECT_EQ(protoc.exitCode(), 0) << protoc.readAllStandardError().toStdString();
    const QString raw = QString::fromUtf8(protoc.readAllStandardOutput());
    EXPECT_TRUE(raw.startsWith(QLatin1String("1 {\n  1 {\n    1 {\n      1: \"service.name\""))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QLatin1String("      5: \"layer selected\"\n"))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QLatin1String("1: \"instruments.error\"\n"))) << raw.toStdString();
}

TEST(OtlpExport, AnOfflinePeriodIsBridgedByTheBuffer)
{
    ScriptedCollector collector;
    collector.script({HttpRoute{.hang = true}});
    Telemetry telemetry(collector.server.baseUrl());
    ASSERT_TRUE(telemetry.pipeline);
    InfoTelemetry::trackFaqItemOpened("faqDataDelay");

    telemetry.timers.advance(5'000); // first flush (nothing stored yet), then the export
    ASSERT_TRUE(waitUntil([&] { return collector.server.requestCount() == 1; }));
    telemetry.timers.advance(15'000); // no answer: stored
    ASSERT_TRUE(waitUntil([&] { return telemetry.pipeline->client().bufferedRequests().size() == 1; }));
    EXPECT_FALSE(
        telemetry.pipeline->client().bufferedRequests().first().contains("Authorization", Qt::CaseInsensitive));

    telemetry.timers.advance(15'000); // past 30 s: the periodic flush finds the collector back
    ASSERT_TRUE(waitUntil([&] {
        return collector.server.requestCount() == 2 && telemetry.pipeline->client().bufferedRequests().isEmpty();
    }));
    const QList<RecordedRequest> requests = collector.server.requests();
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].header("Authorization"), "Basic " + kCredentials.toUtf8());
    EXPECT_EQ(requests[1].header("Content-Type"), QByteArray("application/x-protobuf"));
    const kelvara::otlp::ExportTraceServiceRequest resent = decode(requests[1].body);
    const auto& spans = resent.resource_spans(0).scope_spans(0).spans();
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].name(), "faq_item_opened");
}

TEST(OtlpExport, FullBatchesGoAtOnceAndTheQueueIsBounded)
{
    ScriptedCollector collector;
    TelemetryPipelineOptions options;
    options.batching = {.scheduledDelay = 24h, .maxQueueSize = 4, .maxExportBatchSize = 2};
    Telemetry telemetry(collector.server.baseUrl(), options);
    ASSERT_TRUE(telemetry.pipeline);
    for (int i = 0; i < 5; ++i)
        SpeciesTelemetry::trackFishCardOpened(QStringLiteral("fish-%1").arg(i));
    EXPECT_EQ(telemetry.pipeline->processor().droppedCount(), 1);

    // No timer moves: a full batch is exported as soon as the event loop runs.
    ASSERT_TRUE(waitUntil([&] { return collector.server.requestCount() == 2; }));
    QStringList fish;
    for (const RecordedRequest& request : collector.server.requests()) {
        const kelvara::otlp::ExportTraceServiceRequest batch = decode(request.body);
        const auto& spans = batch.resource_spans(0).scope_spans(0).spans();
        EXPECT_EQ(spans.size(), 2);
        for (const kelvara::otlp::Span& span : spans)
            fish.append(attributeTexts(span.attributes()).last());
    }
    EXPECT_EQ(fish, QStringList({"fish_id=fish-0", "fish_id=fish-1", "fish_id=fish-2", "fish_id=fish-3"}));
}

TEST(OtlpExport, SpansNotYetSentAreKeptAtShutDown)
{
    ScriptedCollector collector;
    Telemetry telemetry(collector.server.baseUrl());
    ASSERT_TRUE(telemetry.pipeline);
    LayerTelemetry::trackLayerSelected("Chl", "PACE");
    ReviewTelemetry::trackReviewPrompted("delete_points", 1.0);
    telemetry.pipeline.reset();

    EXPECT_FALSE(TelemetryService::isEnabled());
    const QStringList stored = telemetry.store.getStringList(OfflineHttpClient::kPreferenceKey).value_or(QStringList());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().contains("Authorization", Qt::CaseInsensitive));
    const nlohmann::json element = nlohmann::json::parse(stored.first().toStdString());
    EXPECT_EQ(element["uri"], (collector.server.baseUrl() + "/otlp/v1/traces").toStdString());
    const auto request = decode(QByteArray::fromBase64(QByteArray::fromStdString(element["body"].get<std::string>())));
    const auto& spans = request.resource_spans(0).scope_spans(0).spans();
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].name(), "layer selected");
    EXPECT_EQ(spans[1].name(), "review_prompted");
    EXPECT_EQ(collector.server.requestCount(), 0);
}

TEST(OtlpExport, WithoutAUsableCollectorNothingIsRecordedSentOrStored)
{
    struct Case {
        const char* url;
        const char* endpoint; // empty: telemetry stays off
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"https://collector.example.invalid", "https://collector.example.invalid/otlp/v1/traces"},
        {"https://collector.example.invalid/tenant/7//", "https://collector.example.invalid/tenant/7/otlp/v1/traces"},
        {"http://127.0.0.1:4318", "http://127.0.0.1:4318/otlp/v1/traces"},
        {"http://localhost:4318", "http://localhost:4318/otlp/v1/traces"},
        // Credentials never travel in the clear, nor inside the address.
        {"http://collector.example.invalid", ""},
        {"https://user:token@collector.example.invalid", ""},
        {"collector.example.invalid", ""},
        {"ftp://collector.example.invalid", ""},
    };
    for (const Case& c : cases) {
        Telemetry telemetry(QString::fromLatin1(c.url));
        const bool on = *c.endpoint != '\0';
        EXPECT_EQ(telemetry.pipeline != nullptr, on) << c.url;
        EXPECT_EQ(TelemetryService::isEnabled(), on) << c.url;
        const Outcome<QUrl> endpoint = TelemetryPipeline::tracesEndpoint(QString::fromLatin1(c.url));
        EXPECT_EQ(endpoint ? endpoint->toString() : QString(), QString::fromLatin1(c.endpoint)) << c.url;
        if (on)
            continue;
        LayerTelemetry::trackLayerSelected("SST", "SNPP");
        TelemetryService::trackException(TrackedError{"E", "m"}, std::nullopt, "platform");
        telemetry.timers.advance(60'000);
        EXPECT_EQ(telemetry.timers.pendingCount(), 0) << c.url;
        EXPECT_EQ(telemetry.store.writeCount(), 0) << c.url;
    }
}

TEST(OtlpExport, AnExportInFlightAtShutDownIsEndedAndKept)
{
    // The collector holds its answer: the export is still out as the pipeline goes. It is
    // ended there and then, while the exporter and the processor awaiting it are whole, and
    // its batch is kept for the next run like the spans that never left.
    ScriptedCollector collector;
    LoopbackRouteGate gate = collector.server.gate("/otlp/v1/traces");
    TelemetryPipelineOptions options;
    options.batching = {.scheduledDelay = 24h, .maxQueueSize = 8, .maxExportBatchSize = 2};
    Telemetry telemetry(collector.server.baseUrl(), options);
    ASSERT_TRUE(telemetry.pipeline);
    SpeciesTelemetry::trackFishCardOpened(QStringLiteral("fish-0"));
    SpeciesTelemetry::trackFishCardOpened(QStringLiteral("fish-1"));
    SpeciesTelemetry::trackFishCardOpened(QStringLiteral("fish-2"));
    ASSERT_TRUE(gate.waitForHeld(1));
    telemetry.pipeline.reset();
    // Whatever was still queued on the way out (the deleted processor included) runs now.
    ASSERT_TRUE(drainPostedEvents());

    const QStringList stored = telemetry.store.getStringList(OfflineHttpClient::kPreferenceKey).value_or(QStringList());
    ASSERT_EQ(stored.size(), 2);
    QStringList fish;
    for (const QString& text : stored) {
        EXPECT_FALSE(text.contains("Authorization", Qt::CaseInsensitive));
        const nlohmann::json element = nlohmann::json::parse(text.toStdString());
        const auto batch = decode(
            QByteArray::fromBase64(QByteArray::fromStdString(element["body"].get<std::string>())));
        for (const kelvara::otlp::Span& span : batch.resource_spans(0).scope_spans(0).spans())
            fish.append(attributeTexts(span.attributes()).last());
    }
    // The batch that was out, then the one still queued.
    EXPECT_EQ(fish, QStringList({"fish_id=fish-2", "fish_id=fish-0", "fish_id=fish-1"}));
    EXPECT_EQ(collector.server.requestCount(), 1);
}

} // namespace
