// What the instrument services report reaches the application's telemetry as its spans: the six
// "instruments.*" spans with host kinds in place of hosts and their attributes in order and
// status, the link-status repeat window, exceptions, and the AIS service's own spans with their
// attribute types.
#include "core/data/services/instruments/telemetry/tracing_instruments_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace span_attributes;

} // namespace

TEST(TracingInstrumentsTelemetry, EachReportBecomesItsSpan)
{
    TracingInstrumentsTelemetry tracing;
    const QString longError = QString(600, QLatin1Char('e'));
    struct Case {
        const char* name;
        std::function<void()> report;
        ExpectedSpan expected;
    };
    const Case cases[] = {
        {"connect: the host goes as its kind",
         [&] {
             tracing.trackConnect(
                 {.transport = "tcp", .outcome = "connected", .durationMs = 12, .port = 10110, .host = "192.168.1.20"});
         },
         {"instruments.connect",
          {text("instruments.transport", "tcp"), text("instruments.outcome", "connected"),
           integer("instruments.duration_ms", 12), integer("instruments.port", 10110),
           text("instruments.host_kind", "private")},
          SpanStatusCode::Ok}},
        {"connect with every field",
         [&] {
             tracing.trackConnect({.transport = "serial",
                                   .outcome = "connected",
                                   .durationMs = 412,
                                   .port = 10110,
                                   .baudRate = 4800,
                                   .host = "10.0.0.7"});
         },
         {"instruments.connect",
          {text("instruments.transport", "serial"), text("instruments.outcome", "connected"),
           integer("instruments.duration_ms", 412), integer("instruments.port", 10110),
           integer("instruments.baud_rate", 4800), text("instruments.host_kind", "private")},
          SpanStatusCode::Ok}},
        {"connect without port, baud rate or host",
         [&] { tracing.trackConnect({.transport = "tcp", .outcome = "skipped_same", .durationMs = 0, .port = 0}); },
         {"instruments.connect",
          {text("instruments.transport", "tcp"), text("instruments.outcome", "skipped_same"),
           integer("instruments.duration_ms", 0), text("instruments.host_kind", "none")},
          SpanStatusCode::Ok}},
        {"connect error clips the attribute only",
         [&] {
             tracing.trackConnect({.transport = "udp",
                                   .outcome = "error",
                                   .durationMs = 3,
                                   .port = 2000,
                                   .baudRate = 0,
                                   .host = "127.0.0.1",
                                   .error = longError});
         },
         {"instruments.connect",
          {text("instruments.transport", "udp"), text("instruments.outcome", "error"),
           integer("instruments.duration_ms", 3), integer("instruments.port", 2000),
           text("instruments.host_kind", "loopback"), text("instruments.error", longError.left(512))},
          SpanStatusCode::Error,
          longError}},
        {"connect invalid endpoint without error text",
         [&] { tracing.trackConnect({.transport = "tcp", .outcome = "invalid_endpoint"}); },
         {"instruments.connect",
          {text("instruments.transport", "tcp"), text("instruments.outcome", "invalid_endpoint"),
           integer("instruments.duration_ms", 0), text("instruments.host_kind", "none")},
          SpanStatusCode::Error,
          "invalid_endpoint"}},
        {"link status error",
         [&] {
             tracing.trackLinkStatus({.host = "gps.local",
                                      .port = 2000,
                                      .previousStatus = "connected",
                                      .status = "error",
                                      .transport = "tcp"});
         },
         {"instruments.link_status",
          {text("instruments.transport", "tcp"), text("instruments.status", "error"),
           text("instruments.previous_status", "connected"), integer("instruments.port", 2000),
           text("instruments.host_kind", "hostname")},
          SpanStatusCode::Error,
          "error"}},
        {"link status connected without port",
         [&] {
             tracing.trackLinkStatus({.previousStatus = "connecting", .status = "connected", .transport = "serial"});
         },
         {"instruments.link_status",
          {text("instruments.transport", "serial"), text("instruments.status", "connected"),
           text("instruments.previous_status", "connecting"), text("instruments.host_kind", "none")},
          SpanStatusCode::Ok}},
        {"retry",
         [&] { tracing.trackRetry(8000, 2, 3); },
         {"instruments.retry",
          {integer("instruments.source_count", 3), integer("instruments.failed_count", 2),
           integer("instruments.delay_ms", 8000)},
          SpanStatusCode::Ok}},
        {"scan success",
         [&] { tracing.trackScan({.outcome = "success", .foundCount = 2, .addedCount = 2, .durationMs = 900}); },
         {"instruments.scan",
          {text("instruments.outcome", "success"), integer("instruments.found_count", 2),
           integer("instruments.added_count", 2), integer("instruments.duration_ms", 900)},
          SpanStatusCode::Ok}},
        {"scan error keeps the whole text in the status",
         [&] { tracing.trackScan({.outcome = "error", .durationMs = 950, .error = longError}); },
         {"instruments.scan",
          {text("instruments.outcome", "error"), integer("instruments.found_count", 0),
           integer("instruments.added_count", 0), integer("instruments.duration_ms", 950),
           text("instruments.error", longError.left(512))},
          SpanStatusCode::Error,
          longError}},
        {"scan error outcome without text",
         [&] { tracing.trackScan({.outcome = "error", .durationMs = 5}); },
         {"instruments.scan",
          {text("instruments.outcome", "error"), integer("instruments.found_count", 0),
           integer("instruments.added_count", 0), integer("instruments.duration_ms", 5)},
          SpanStatusCode::Error,
          "error"}},
        {"source updated",
         [&] {
             tracing.trackSource({.action = "updated",
                                  .transport = "udp",
                                  .sourceEnabled = true,
                                  .hasValidEndpoint = true,
                                  .provides = {"position", "ais"},
                                  .connectionChanged = false,
                                  .port = 10112,
                                  .host = ""});
         },
         {"instruments.source",
          {text("instruments.action", "updated"), text("instruments.transport", "udp"),
           flag("instruments.source_enabled", true), flag("instruments.has_valid_endpoint", true),
           text("instruments.provides", "position,ais"), flag("instruments.connection_changed", false),
           integer("instruments.port", 10112), text("instruments.host_kind", "none")},
          SpanStatusCode::Ok}},
        {"source added on a serial port",
         [&] {
             tracing.trackSource({.action = "added",
                                  .transport = "serial",
                                  .sourceEnabled = true,
                                  .hasValidEndpoint = true,
                                  .provides = {"position", "heading", "ais"},
                                  .connectionChanged = true,
                                  .port = 0,
                                  .baudRate = 38400});
         },
         {"instruments.source",
          {text("instruments.action", "added"), text("instruments.transport", "serial"),
           flag("instruments.source_enabled", true), flag("instruments.has_valid_endpoint", true),
           text("instruments.provides", "position,heading,ais"), flag("instruments.connection_changed", true),
           integer("instruments.baud_rate", 38400), text("instruments.host_kind", "none")},
          SpanStatusCode::Ok}},
        {"source removed without connection flag",
         [&] { tracing.trackSource({.action = "removed", .transport = "udp", .port = 2000, .host = "8.8.8.8"}); },
         {"instruments.source",
          {text("instruments.action", "removed"), text("instruments.transport", "udp"),
           flag("instruments.source_enabled", false), flag("instruments.has_valid_endpoint", false),
           text("instruments.provides", ""), integer("instruments.port", 2000),
           text("instruments.host_kind", "public")},
          SpanStatusCode::Ok}},
        {"enabled",
         [&] { tracing.trackEnabled(2, 3); },
         {"instruments.enabled",
          {flag("instruments.enabled", true), integer("instruments.source_count", 3),
           integer("instruments.connectable_count", 2)},
          SpanStatusCode::Ok}},
        {"exception",
         [&] {
             tracing.trackException({QStringLiteral("std::runtime_error"), QStringLiteral("boom")}, "instruments.scan");
         },
         {"app_exception",
          {text("exception.type", "std::runtime_error"), text("exception.message", "boom"),
           text("exception.source", "instruments.scan")}}},
        {"an AIS span keeps its attribute types",
         [&] {
             tracing.recordSpan(QStringLiteral("ais_vessel_position"),
                                {{QStringLiteral("mmsi"), QVariant(qint64(244670316))},
                                 {QStringLiteral("count"), QVariant(int(3))},
                                 {QStringLiteral("lat"), QVariant(51.5)},
                                 {QStringLiteral("limit_hit"), QVariant(true)},
                                 {QStringLiteral("name"), QVariant(QStringLiteral("EVER DIADEM"))}});
         },
         {"ais_vessel_position",
          {integer("mmsi", 244670316), integer("count", 3), real("lat", 51.5), flag("limit_hit", true),
           text("name", "EVER DIADEM")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedTelemetry telemetry;
        c.report();
        expectOnlySpan(telemetry, c.expected);
    }
}

TEST(TracingInstrumentsTelemetry, LinkStatusRepeatsWithinTwoSecondsAreDropped)
{
    TracingInstrumentsTelemetry tracing;
    RecordedTelemetry telemetry;
    const qint64 start = telemetry.clock.nowMicros();
    const auto change = [&](qint64 atMicros, const char* previous, const char* status) {
        telemetry.clock.setMicros(start + atMicros);
        tracing.trackLinkStatus(
            {.host = "192.168.1.20", .port = 10110, .previousStatus = previous, .status = status, .transport = "tcp"});
    };
    // One link flapping within two seconds.
    change(0, "disconnected", "connecting");
    change(100'000, "connecting", "connected");
    change(200'000, "connected", "disconnected");
    change(300'000, "disconnected", "connecting");
    change(400'000, "connecting", "connected");
    change(500'000, "connected", "disconnected");
    change(2'099'999, "connecting", "connected"); // 1,999,999 us after its last sending: dropped
    change(2'100'000, "connecting", "connected"); // 2 s after: sent
    change(2'100'000, "connecting", "error");     // another key
    change(2'100'000, "connecting", "error");

    std::vector<std::pair<QString, QString>> sent;
    for (const SpanRecord& span : telemetry.spans()) {
        EXPECT_EQ(span.name, "instruments.link_status");
        sent.emplace_back(std::get<QString>(span.attribute("instruments.previous_status")->value),
                          std::get<QString>(span.attribute("instruments.status")->value));
    }
    const std::vector<std::pair<QString, QString>> expected{{"connecting", "connected"},
                                                            {"connected", "disconnected"},
                                                            {"connecting", "connected"},
                                                            {"connecting", "error"}};
    EXPECT_EQ(sent, expected);
}

TEST(TracingInstrumentsTelemetry, HostKind)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  LocalHost ", "loopback"},
        {"127.0.0.1", "loopback"},
        {"::1", "loopback"},
        {"10.0.0.5", "private"},
        {"172.15.0.1", "public"},
        {"172.16.0.1", "private"},
        {"172.31.255.255", "private"},
        {"172.32.0.1", "public"},
        {"192.168.1.1", "private"},
        {"192.169.1.1", "public"},
        {"8.8.8.8", "public"},
        {"999.1.1.1", "public"}, // the parts are not checked against 0..255
        {"chartplotter.local", "hostname"},
        {"nmea.boat.lan", "hostname"},
        {"1.2.3", "hostname"},
        {"1.2.3.4.5", "hostname"},
        {"10.0.0.x", "hostname"},
        {"10..0.1", "hostname"},
        {"fe80::1", "hostname"},
        {"", "none"},
        {"   ", "none"},
    };
    for (const auto& [host, kind] : cases)
        EXPECT_EQ(TracingInstrumentsTelemetry::hostKind(QString::fromLatin1(host)), QString::fromLatin1(kind))
            << '"' << host << '"';
}

TEST(TracingInstrumentsTelemetry, RecordsNothingWhileTelemetryIsOff)
{
    TracingInstrumentsTelemetry tracing;
    tracing.recordSpan(QStringLiteral("ais_snapshot"), {});
    tracing.trackRetry(3000, 1, 1);
    tracing.trackConnect({.transport = "tcp", .outcome = "connected"});
    tracing.trackLinkStatus({.status = "connected", .transport = "tcp"});
    // Switched on afterwards: nothing of the above arrives, and the link status before is not
    // remembered for the repeat window.
    RecordedTelemetry telemetry;
    EXPECT_TRUE(telemetry.spans().empty());
    tracing.trackLinkStatus({.status = "connecting", .transport = "udp"});
    EXPECT_TRUE(telemetry.spans().empty()) << "telemetry records no 'connecting'";
    tracing.trackLinkStatus({.status = "connected", .transport = "tcp"});
    EXPECT_EQ(telemetry.spans().size(), 1u);
}
