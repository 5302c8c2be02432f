// The static telemetry entry points: global attributes, the span of each tracked event with its
// attributes in order and its status, the de-duplication windows, hostKind and clip, and that
// nothing is recorded while telemetry is off.
#include "core/utils/telemetry/telemetry_service.h"

#include "core/utils/async/detach.h"
#include "core/utils/telemetry/guarded_application.h"
#include "tests/core/utils/telemetry/recorded_spans.h"
#include "tests/support/test_support.h"

#include <QEvent>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using A = TelemetryAttribute;

A text(const char* key, const QString& value) { return A{QString::fromLatin1(key), value}; }
A text(const char* key, const char* value) { return A{QString::fromLatin1(key), QString::fromUtf8(value)}; }
A integer(const char* key, qint64 value) { return A{QString::fromLatin1(key), value}; }
A real(const char* key, double value) { return A{QString::fromLatin1(key), value}; }
A flag(const char* key, bool value) { return A{QString::fromLatin1(key), value}; }

QStringList keysOf(const std::vector<A>& attributes)
{
    QStringList keys;
    for (const A& a : attributes)
        keys.append(a.key);
    return keys;
}

TEST(TelemetryService, GlobalAttributesComeFirstOnEverySpanInTheirOrder)
{
    RecordedTelemetry telemetry;
    const std::vector<A> globals = TelemetryService::globalAttributes();
    EXPECT_EQ(keysOf(globals), QStringList({"locale", "os.name", "os.version", "device.form", "app.version", "app.build"}));
    EXPECT_EQ(globals[0], text("locale", QLocale::system().name().replace('_', '-')));
    EXPECT_EQ(globals[1], text("os.name", "linux")); // the machine the tests run on, never a fixed "windows"
    EXPECT_FALSE(std::get<QString>(globals[2].value).isEmpty());
    EXPECT_EQ(globals[3], text("device.form", "desktop"));
    EXPECT_EQ(globals[4], text("app.version", "1.4.2"));
    EXPECT_EQ(globals[5], text("app.build", "87"));

    // A key set again keeps its place; a new key goes last; both reach the spans that start later.
    TelemetryService::setGlobalAttribute(text("locale", "de-DE"));
    TelemetryService::setGlobalAttribute(text("session.kind", "test"));
    TelemetryService::trackFishCardOpened(QStringLiteral("swordfish"));

    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(keysOf(spans[0].attributes),
              QStringList({"locale", "os.name", "os.version", "device.form", "app.version", "app.build", "session.kind", "fish_id"}));
    EXPECT_EQ(spans[0].attributes[0], text("locale", "de-DE"));
}

TEST(TelemetryService, PackageInformationThatCannotBeReadIsLeftOut)
{
    RecordedTelemetry telemetry(std::nullopt);
    EXPECT_EQ(keysOf(TelemetryService::globalAttributes()), QStringList({"locale", "os.name", "os.version", "device.form"}));
}

TEST(TelemetryService, EachEventIsOneZeroLengthSpanWithItsAttributesInOrder)
{
    const QString longError = QString(600, QLatin1Char('e'));
    struct Case {
        const char* name;
        std::function<void()> track;
        const char* spanName;
        std::vector<A> attributes;
        SpanStatusCode status = SpanStatusCode::Unset;
        QString description;
    };
    const Case cases[] = {
        {"annotationSaved",
         [] { TelemetryService::trackAnnotationSaved("p-17", "Canyon edge", GeoPoint{.lat = -33.85, .lon = 151.21}); },
         "annotation_saved",
         {real("lat", -33.85), real("lng", 151.21), text("annotation_id", "p-17"), text("annotation_title", "Canyon edge")}},
        {"navigateTapped", [] { TelemetryService::trackNavigateTapped("p-2", "Reef", GeoPoint{.lat = 10.5, .lon = -20.25}); },
         "navigate_tapped",
         {real("lat", 10.5), real("lng", -20.25), text("annotation_id", "p-2"), text("annotation_title", "Reef")}},
        {"fishCard", [] { TelemetryService::trackFishCardOpened("swordfish"); }, "fish_card_opened", {text("fish_id", "swordfish")}},
        {"faqItem", [] { TelemetryService::trackFaqItemOpened("faqWhatIsSst"); }, "faq_item_opened", {text("faq_id", "faqWhatIsSst")}},
        {"layerSelected", [] { TelemetryService::trackLayerSelected("SST", "GOES-EAST"); }, "layer selected",
         {text("data_type", "SST"), text("instrument", "GOES-EAST")}},
        {"bathymetryOnly", [] { TelemetryService::trackLayerSelected("Bathymetry Only", "Bathymetry Only"); }, "layer selected",
         {text("data_type", "Bathymetry Only"), text("instrument", "Bathymetry Only")}},
        {"reviewPrompted", [] { TelemetryService::trackReviewPrompted("clear_track", 1.0); }, "review_prompted",
         {text("review.source", "clear_track"), real("review.probability", 1.0)}, SpanStatusCode::Ok},
        {"connectAllFields",
         [] {
             TelemetryService::trackInstrumentsConnect({.transport = "serial", .outcome = "connected", .durationMs = 412,
                                                        .port = 10110, .baudRate = 4800, .hostKind = "private"});
         },
         "instruments.connect",
         {text("instruments.transport", "serial"), text("instruments.outcome", "connected"), integer("instruments.duration_ms", 412),
          integer("instruments.port", 10110), integer("instruments.baud_rate", 4800), text("instruments.host_kind", "private")},
         SpanStatusCode::Ok},
        {"connectPortZeroNoBaudNoHost",
         [] { TelemetryService::trackInstrumentsConnect({.transport = "tcp", .outcome = "skipped_same", .durationMs = 0, .port = 0}); },
         "instruments.connect",
         {text("instruments.transport", "tcp"), text("instruments.outcome", "skipped_same"), integer("instruments.duration_ms", 0)},
         SpanStatusCode::Ok},
        {"connectErrorClipsTheAttributeOnly",
         [&longError] {
             TelemetryService::trackInstrumentsConnect({.transport = "udp", .outcome = "error", .durationMs = 3, .port = 2000,
                                                        .baudRate = 0, .hostKind = "loopback", .error = longError});
         },
         "instruments.connect",
         {text("instruments.transport", "udp"), text("instruments.outcome", "error"), integer("instruments.duration_ms", 3),
          integer("instruments.port", 2000), text("instruments.host_kind", "loopback"),
          text("instruments.error", longError.left(512))},
         SpanStatusCode::Error, longError},
        {"connectInvalidEndpointWithoutError",
         [] { TelemetryService::trackInstrumentsConnect({.transport = "tcp", .outcome = "invalid_endpoint", .hostKind = "none"}); },
         "instruments.connect",
         {text("instruments.transport", "tcp"), text("instruments.outcome", "invalid_endpoint"),
          integer("instruments.duration_ms", 0), text("instruments.host_kind", "none")},
         SpanStatusCode::Error, "invalid_endpoint"},
        {"linkStatusError",
         [] {
             TelemetryService::trackInstrumentsLinkStatus({.transport = "tcp", .status = "error", .previousStatus = "connected",
                                                           .port = 10110, .hostKind = "hostname"});
         },
         "instruments.link_status",
         {text("instruments.transport", "tcp"), text("instruments.status", "error"), text("instruments.previous_status", "connected"),
          integer("instruments.port", 10110), text("instruments.host_kind", "hostname")},
         SpanStatusCode::Error, "error"},
        {"retry", [] { TelemetryService::trackInstrumentsRetry(8000, 2, 3); }, "instruments.retry",
         {integer("instruments.source_count", 3), integer("instruments.failed_count", 2), integer("instruments.delay_ms", 8000)},
         SpanStatusCode::Ok},
        {"scanErrorKeepsTheWholeTextInTheStatus",
         [&longError] {
             TelemetryService::trackInstrumentsScan({.outcome = "error", .foundCount = 0, .addedCount = 0, .durationMs = 950,
                                                     .error = longError});
         },
         "instruments.scan",
         {text("instruments.outcome", "error"), integer("instruments.found_count", 0), integer("instruments.added_count", 0),
          integer("instruments.duration_ms", 950), text("instruments.error", longError.left(512))},
         SpanStatusCode::Error, longError},
        {"scanErrorOutcomeWithoutText",
         [] { TelemetryService::trackInstrumentsScan({.outcome = "error", .durationMs = 5}); },
         "instruments.scan",
         {text("instruments.outcome", "error"), integer("instruments.found_count", 0), integer("instruments.added_count", 0),
          integer("instruments.duration_ms", 5)},
         SpanStatusCode::Error, "error"},
        {"scanSuccess",
         [] { TelemetryService::trackInstrumentsScan({.outcome = "success", .foundCount = 2, .addedCount = 2, .durationMs = 4100}); },
         "instruments.scan",
         {text("instruments.outcome", "success"), integer("instruments.found_count", 2), integer("instruments.added_count", 2),
          integer("instruments.duration_ms", 4100)},
         SpanStatusCode::Ok},
        {"sourceAdded",
         [] {
             TelemetryService::trackInstrumentsSource({.action = "added", .transport = "serial", .sourceEnabled = true,
                                                       .hasValidEndpoint = true, .provides = {"position", "heading", "ais"},
                                                       .connectionChanged = true, .port = 0, .baudRate = 38400, .hostKind = "none"});
         },
         "instruments.source",
         {text("instruments.action", "added"), text("instruments.transport", "serial"), flag("instruments.source_enabled", true),
          flag("instruments.has_valid_endpoint", true), text("instruments.provides", "position,heading,ais"),
          flag("instruments.connection_changed", true), integer("instruments.baud_rate", 38400), text("instruments.host_kind", "none")},
         SpanStatusCode::Ok},
        {"sourceRemovedWithoutConnectionFlag",
         [] {
             TelemetryService::trackInstrumentsSource({.action = "removed", .transport = "udp", .sourceEnabled = false,
                                                       .hasValidEndpoint = false, .provides = {}, .port = 2000});
         },
         "instruments.source",
         {text("instruments.action", "removed"), text("instruments.transport", "udp"), flag("instruments.source_enabled", false),
          flag("instruments.has_valid_endpoint", false), text("instruments.provides", ""), integer("instruments.port", 2000)},
         SpanStatusCode::Ok},
        {"enabled", [] { TelemetryService::trackInstrumentsEnabled(2, 3); }, "instruments.enabled",
         {flag("instruments.enabled", true), integer("instruments.source_count", 3), integer("instruments.connectable_count", 2)},
         SpanStatusCode::Ok},
    };
    for (const Case& c : cases) {
        RecordedTelemetry telemetry;
        c.track();
        const std::vector<SpanRecord> spans = telemetry.spans();
        ASSERT_EQ(spans.size(), 1u) << c.name;
        const SpanRecord& span = spans[0];
        EXPECT_EQ(span.name, QString::fromLatin1(c.spanName)) << c.name;
        EXPECT_EQ(telemetry.eventAttributes(span), c.attributes) << c.name;
        EXPECT_EQ(span.status, c.status) << c.name;
        EXPECT_EQ(span.statusDescription, c.description) << c.name;
        EXPECT_EQ(span.startMicros, telemetry.clock.nowMicros()) << c.name;
        EXPECT_EQ(span.endMicros, span.startMicros) << c.name;
    }
}

TEST(TelemetryService, SpansGetFreshNonZeroIds)
{
    RecordedTelemetry telemetry;
    TelemetryService::trackFishCardOpened("marlin");
    TelemetryService::trackFishCardOpened("marlin");
    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NE(spans[0].traceId, spans[1].traceId);
    EXPECT_NE(spans[0].spanId, spans[1].spanId);
    EXPECT_NE(spans[0].traceId, (std::array<std::uint8_t, 16>{}));
    EXPECT_NE(spans[0].spanId, (std::array<std::uint8_t, 8>{}));
}

TEST(TelemetryService, SameExceptionIsSentOncePerTenSeconds)
{
    RecordedTelemetry telemetry;
    const TrackedError timeout{QStringLiteral("TimeoutException"), QStringLiteral("no fix")};
    struct Step {
        qint64 atMicros; // from the first sending
        TrackedError error;
        bool sent;
    };
    const Step steps[] = {
        {0, timeout, true},
        {5'000'000, timeout, false},
        {5'000'000, {QStringLiteral("TimeoutException"), QStringLiteral("no route")}, true}, // another message
        {9'999'999, timeout, false},
        // Ten seconds after the first sending; the dropped repeats did not move that time.
        {10'000'000, timeout, true},
        {19'999'999, timeout, false},
        {20'000'000, timeout, true},
    };
    const qint64 start = telemetry.clock.nowMicros();
    std::size_t expected = 0;
    for (const Step& step : steps) {
        telemetry.clock.setMicros(start + step.atMicros);
        TelemetryService::trackException(step.error, std::nullopt, QStringLiteral("instruments.connect"));
        expected += step.sent ? 1 : 0;
        ASSERT_EQ(telemetry.spans().size(), expected) << "at " << step.atMicros << " us";
    }
    const SpanRecord first = telemetry.spans().front();
    EXPECT_EQ(first.name, "app_exception");
    EXPECT_EQ(telemetry.eventAttributes(first),
              (std::vector<A>{text("exception.type", "TimeoutException"), text("exception.message", "no fix"),
                              text("exception.source", "instruments.connect")}));
}

TEST(TelemetryService, StackTraceIsCutToItsFirst4096Characters)
{
    struct Case {
        const char* name;
        std::optional<QString> stack;
        std::optional<QString> sent;
    };
    const QString exact = QString(4096, QLatin1Char('s'));
    QString longer = QString(4095, QLatin1Char('s')) + QStringLiteral("0123456789") + QString(895, QLatin1Char('t'));
    // A character outside the basic plane that would straddle the cut is left out whole.
    QString straddling = QString(4095, QLatin1Char('s')) + QString::fromUcs4(U"\U0001F41F") + QStringLiteral("tail");
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"exactly4096", exact, exact},
        {"5000", longer, longer.left(4096)},
        {"surrogatePairAtTheCut", straddling, straddling.left(4095)},
    };
    for (const Case& c : cases) {
        RecordedTelemetry telemetry;
        TelemetryService::trackException(TrackedError{QStringLiteral("StateError"), QString::fromLatin1(c.name)}, c.stack,
                                         QStringLiteral("platform"));
        const std::vector<SpanRecord> spans = telemetry.spans();
        ASSERT_EQ(spans.size(), 1u) << c.name;
        const TelemetryAttribute* stack = spans[0].attribute(QStringLiteral("exception.stacktrace"));
        ASSERT_EQ(stack != nullptr, c.sent.has_value()) << c.name;
        if (stack) {
            EXPECT_EQ(std::get<QString>(stack->value), *c.sent) << c.name;
        }
    }
}

TEST(TelemetryService, LinkStatusRepeatsWithinTwoSecondsAreDropped)
{
    RecordedTelemetry telemetry;
    const qint64 start = telemetry.clock.nowMicros();
    const auto change = [&](qint64 atMicros, const char* previous, const char* status) {
        telemetry.clock.setMicros(start + atMicros);
        TelemetryService::trackInstrumentsLinkStatus(
            {.transport = "tcp", .status = status, .previousStatus = previous, .port = 10110, .hostKind = "private"});
    };
    // One link flapping within two seconds.
    change(0, "disconnected", "connecting");
    change(100'000, "connecting", "connected");
    change(200'000, "connected", "disconnected");
    change(300'000, "disconnected", "connecting");
    change(400'000, "connecting", "connected");
    change(500'000, "connected", "disconnected");
    change(2'099'999, "connecting", "connected");   // 1,999,999 us after its last sending: dropped
    change(2'100'000, "connecting", "connected");   // 2 s after: sent
    change(2'100'000, "connecting", "error");       // another key
    change(2'100'000, "connecting", "error");

    std::vector<std::pair<QString, QString>> sent;
    for (const SpanRecord& span : telemetry.spans()) {
        EXPECT_EQ(span.name, "instruments.link_status");
        sent.emplace_back(std::get<QString>(span.attribute("instruments.previous_status")->value),
                          std::get<QString>(span.attribute("instruments.status")->value));
    }
    const std::vector<std::pair<QString, QString>> expected{
        {"connecting", "connected"}, {"connected", "disconnected"}, {"connecting", "connected"}, {"connecting", "error"}};
    EXPECT_EQ(sent, expected);
}

TEST(TelemetryService, HostKind)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  LocalHost ", "loopback"}, {"127.0.0.1", "loopback"}, {"::1", "loopback"},
        {"10.0.0.5", "private"}, {"172.15.0.1", "public"}, {"172.16.0.1", "private"}, {"172.31.255.255", "private"},
        {"172.32.0.1", "public"}, {"192.168.1.1", "private"}, {"192.169.1.1", "public"}, {"8.8.8.8", "public"},
        {"999.1.1.1", "public"}, // the parts are not checked against 0..255
        {"chartplotter.local", "hostname"}, {"nmea.boat.lan", "hostname"}, {"1.2.3", "hostname"}, {"1.2.3.4.5", "hostname"},
        {"10.0.0.x", "hostname"}, {"10..0.1", "hostname"}, {"fe80::1", "hostname"}, {"", "none"}, {"   ", "none"},
    };
    for (const auto& [host, kind] : cases)
        EXPECT_EQ(TelemetryService::hostKind(QString::fromLatin1(host)), QString::fromLatin1(kind)) << '"' << host << '"';
}

TEST(TelemetryService, ClipKeepsTheFirst512Characters)
{
    const QString fish = QString::fromUcs4(U"\U0001F41F");
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QString(512, QLatin1Char('a')), QString(512, QLatin1Char('a'))},
        {QString(513, QLatin1Char('a')), QString(512, QLatin1Char('a'))},
        {QString(600, QLatin1Char('b')), QString(512, QLatin1Char('b'))},
        {QString(511, QLatin1Char('c')) + fish + QStringLiteral("d"), QString(511, QLatin1Char('c'))},
        {QString(510, QLatin1Char('c')) + fish + QStringLiteral("d"), QString(510, QLatin1Char('c')) + fish},
    };
    for (const auto& [input, clipped] : cases)
        EXPECT_EQ(TelemetryService::clip(input), clipped) << "length " << input.size();
}

TEST(TelemetryService, OffRecordsNothing)
{
    auto recorder = std::make_shared<RecordingSpanProcessor>();
    {
        RecordedTelemetry telemetry;
        TelemetryService::trackFishCardOpened("tuna");
        EXPECT_EQ(telemetry.spans().size(), 1u);
    }
    // After reset (as before init, and for good without a collector) every call is a no-op.
    EXPECT_FALSE(TelemetryService::isEnabled());
    EXPECT_FALSE(TelemetryService::tracer().isEnabled());
    EXPECT_TRUE(TelemetryService::globalAttributes().empty());
    TelemetryService::setGlobalAttribute(text("locale", "en-US"));
    EXPECT_TRUE(TelemetryService::globalAttributes().empty());
    TelemetryService::trackLayerSelected("SST", "SNPP");
    TelemetryService::trackException(TrackedError{"E", "m"}, std::nullopt, "platform");
    TelemetryService::trackInstrumentsLinkStatus({.transport = "tcp", .status = "connected", .previousStatus = "connecting"});
    Span span = TelemetryService::tracer().startSpan("ais_snapshot");
    span.setAttribute("vessel_count", 3);
    EXPECT_FALSE(span.isRecording());
    EXPECT_TRUE(span.record().attributes.empty());
}

TEST(TelemetryService, AreasRecordTheirOwnSpansOnTheTracerFromAnyThread)
{
    RecordedTelemetry telemetry;
    {
        Span span = TelemetryService::tracer().startSpan(QStringLiteral("ais_snapshot"));
        span.setAttribute(QStringLiteral("vessel_count"), 12);
        span.setAttribute(QStringLiteral("vessel_limit_hit"), false);
        span.setAttribute(QStringLiteral("center_lat"), 43.5);
        span.setAttribute(QStringLiteral("snapshot_id"), "s-1");
        span.setAttribute(QStringLiteral("vessel_count"), 13); // set again: same place, new value
        // Not ended: leaving the scope ends it.
    }
    std::unique_ptr<QThread> worker(QThread::create([] { TelemetryService::trackFishCardOpened(QStringLiteral("wahoo")); }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));

    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].name, "ais_snapshot");
    EXPECT_EQ(telemetry.eventAttributes(spans[0]),
              (std::vector<A>{integer("vessel_count", 13), flag("vessel_limit_hit", false), real("center_lat", 43.5),
                              text("snapshot_id", "s-1")}));
    EXPECT_EQ(spans[1].name, "fish_card_opened");
    EXPECT_EQ(telemetry.eventAttributes(spans[1]), (std::vector<A>{text("fish_id", "wahoo")}));
}

struct CustomFault {
    int code;
};

TEST(TelemetryService, ErrorsNameTheirRunTimeType)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"standard", std::make_exception_ptr(std::runtime_error("socket closed")), "std::runtime_error", "socket closed"},
        {"derived", std::make_exception_ptr(std::out_of_range("index 9")), "std::out_of_range", "index 9"},
        {"nonStandardClass", std::make_exception_ptr(CustomFault{3}), "(anonymous namespace)::CustomFault", ""},
        {"int", std::make_exception_ptr(42), "int", ""},
        {"empty", std::exception_ptr(), "unknown", ""},
    };
    for (const Case& c : cases) {
        const TrackedError error = TrackedError::from(c.error);
        EXPECT_EQ(error.type, QString::fromLatin1(c.type)) << c.name;
        EXPECT_EQ(error.message, QString::fromLatin1(c.message)) << c.name;
    }
}

TEST(TelemetryService, ErrorsEscapingHandlersAndDetachedTasksAreReported)
{
    RecordedTelemetry telemetry;
    QObject receiver;
    receiver.setObjectName(QStringLiteral("chartTimer"));
    QEvent event(QEvent::Timer);
    EXPECT_FALSE(GuardedApplication::reportEscapedException(std::make_exception_ptr(std::logic_error("bad state")), &receiver, &event));

    detach([]() -> QCoro::Task<> {
        throw std::runtime_error("sync failed");
        co_return;
    }(), QStringLiteral("Team sync"));

    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(telemetry.eventAttributes(spans[0]),
              (std::vector<A>{text("exception.type", "std::logic_error"), text("exception.message", "bad state"),
                              text("exception.source", "qt"),
                              text("exception.stacktrace", "while delivering Timer to QObject \"chartTimer\"")}));
    EXPECT_EQ(telemetry.eventAttributes(spans[1]),
              (std::vector<A>{text("exception.type", "std::runtime_error"), text("exception.message", "sync failed"),
                              text("exception.source", "platform"), text("exception.stacktrace", "in the task: Team sync")}));
}

} // namespace
