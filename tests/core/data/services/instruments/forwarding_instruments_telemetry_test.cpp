// What the instrument services report reaches the application's telemetry as its spans: the six
// "instruments.*" spans with host kinds in place of hosts, exceptions, and the AIS service's own
// spans with their attribute types.
#include "core/data/services/instruments/forwarding_instruments_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using A = TelemetryAttribute;

A text(const char* key, const char* value) { return A{QString::fromLatin1(key), QString::fromUtf8(value)}; }
A integer(const char* key, qint64 value) { return A{QString::fromLatin1(key), value}; }
A real(const char* key, double value) { return A{QString::fromLatin1(key), value}; }
A flag(const char* key, bool value) { return A{QString::fromLatin1(key), value}; }

} // namespace

TEST(ForwardingInstrumentsTelemetry, EachReportBecomesItsSpan)
{
    ForwardingInstrumentsTelemetry forward;
    struct Case {
        const char* name;
        std::function<void()> report;
        const char* spanName;
        std::vector<A> attributes;
        SpanStatusCode status = SpanStatusCode::Ok;
    };
    const Case cases[] = {
        {"connect: the host goes as its kind",
         [&] {
             forward.trackConnect({.transport = "tcp", .outcome = "connected", .durationMs = 12, .port = 10110,
                                   .host = "192.168.1.20"});
         },
         "instruments.connect",
         {text("instruments.transport", "tcp"), text("instruments.outcome", "connected"),
          integer("instruments.duration_ms", 12), integer("instruments.port", 10110),
          text("instruments.host_kind", "private")}},
        {"link status",
         [&] {
             forward.trackLinkStatus({.host = "gps.local", .port = 2000, .previousStatus = "connected",
                                      .status = "error", .transport = "tcp"});
         },
         "instruments.link_status",
         {text("instruments.transport", "tcp"), text("instruments.status", "error"),
          text("instruments.previous_status", "connected"), integer("instruments.port", 2000),
          text("instruments.host_kind", "hostname")},
         SpanStatusCode::Error},
        {"retry", [&] { forward.trackRetry(6000, 1, 2); }, "instruments.retry",
         {integer("instruments.source_count", 2), integer("instruments.failed_count", 1),
          integer("instruments.delay_ms", 6000)}},
        {"scan",
         [&] { forward.trackScan({.outcome = "success", .foundCount = 2, .addedCount = 2, .durationMs = 900}); },
         "instruments.scan",
         {text("instruments.outcome", "success"), integer("instruments.found_count", 2),
          integer("instruments.added_count", 2), integer("instruments.duration_ms", 900)}},
        {"source",
         [&] {
             forward.trackSource({.action = "updated", .transport = "udp", .sourceEnabled = true,
                                  .hasValidEndpoint = true, .provides = {"position", "ais"},
                                  .connectionChanged = false, .port = 10112, .host = ""});
         },
         "instruments.source",
         {text("instruments.action", "updated"), text("instruments.transport", "udp"),
          flag("instruments.source_enabled", true), flag("instruments.has_valid_endpoint", true),
          text("instruments.provides", "position,ais"), flag("instruments.connection_changed", false),
          integer("instruments.port", 10112), text("instruments.host_kind", "none")}},
        {"enabled", [&] { forward.trackEnabled(1, 3); }, "instruments.enabled",
         {flag("instruments.enabled", true), integer("instruments.source_count", 3),
          integer("instruments.connectable_count", 1)}},
        {"exception",
         [&] { forward.trackException({QStringLiteral("std::runtime_error"), QStringLiteral("boom")}, "instruments.scan"); },
         "app_exception",
         {text("exception.type", "std::runtime_error"), text("exception.message", "boom"),
          text("exception.source", "instruments.scan")},
         SpanStatusCode::Unset},
        {"an AIS span keeps its attribute types",
         [&] {
             forward.recordSpan(QStringLiteral("ais_vessel_position"),
                                {{QStringLiteral("mmsi"), QVariant(qint64(244670316))},
                                 {QStringLiteral("count"), QVariant(int(3))},
                                 {QStringLiteral("lat"), QVariant(51.5)},
                                 {QStringLiteral("limit_hit"), QVariant(true)},
                                 {QStringLiteral("name"), QVariant(QStringLiteral("EVER DIADEM"))}});
         },
         "ais_vessel_position",
         {integer("mmsi", 244670316), integer("count", 3), real("lat", 51.5), flag("limit_hit", true),
          text("name", "EVER DIADEM")},
         SpanStatusCode::Unset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedTelemetry telemetry;
        c.report();
        const std::vector<SpanRecord> spans = telemetry.spans();
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].name, QString::fromLatin1(c.spanName));
        EXPECT_EQ(telemetry.eventAttributes(spans[0]), c.attributes);
        EXPECT_EQ(spans[0].status, c.status);
    }
}

TEST(ForwardingInstrumentsTelemetry, RecordsNothingWhileTelemetryIsOff)
{
    ForwardingInstrumentsTelemetry forward;
    forward.recordSpan(QStringLiteral("ais_snapshot"), {});
    forward.trackRetry(3000, 1, 1);
    // Switched on afterwards: nothing of the above arrives.
    RecordedTelemetry telemetry;
    EXPECT_TRUE(telemetry.spans().empty());
    forward.trackLinkStatus({.status = "connecting", .transport = "udp"});
    EXPECT_TRUE(telemetry.spans().empty()) << "telemetry records no 'connecting'";
}
