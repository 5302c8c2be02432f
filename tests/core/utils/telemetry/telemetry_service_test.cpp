// The static telemetry entry points: global attributes, one recorded span with its attributes in
// order and its status, the repeat windows, the exception span, clip, and that nothing is recorded
// while telemetry is off.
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
using namespace span_attributes;

void recordFishCard(const QString& fishId)
{
    TelemetryService::record(QStringLiteral("fish_card_opened"), {{QStringLiteral("fish_id"), fishId}});
}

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
    EXPECT_EQ(keysOf(globals),
              QStringList({"locale", "os.name", "os.version", "device.form", "app.version", "app.build"}));
    EXPECT_EQ(globals[0], text("locale", QLocale::system().name().replace('_', '-')));
    EXPECT_EQ(globals[1], text("os.name", "linux")); // the machine the tests run on, never a fixed "windows"
    EXPECT_FALSE(std::get<QString>(globals[2].value).isEmpty());
    EXPECT_EQ(globals[3], text("device.form", "desktop"));
    EXPECT_EQ(globals[4], text("app.version", "1.4.2"));
    EXPECT_EQ(globals[5], text("app.build", "87"));

    // A key set again keeps its place; a new key goes last; both reach the spans that start later.
    TelemetryService::setGlobalAttribute(text("locale", "de-DE"));
    TelemetryService::setGlobalAttribute(text("session.kind", "test"));
    recordFishCard(QStringLiteral("swordfish"));

    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(keysOf(spans[0].attributes), QStringList({"locale", "os.name", "os.version", "device.form", "app.version",
                                                        "app.build", "session.kind", "fish_id"}));
    EXPECT_EQ(spans[0].attributes[0], text("locale", "de-DE"));
}

TEST(TelemetryService, PackageInformationThatCannotBeReadIsLeftOut)
{
    RecordedTelemetry telemetry(std::nullopt);
    EXPECT_EQ(keysOf(TelemetryService::globalAttributes()),
              QStringList({"locale", "os.name", "os.version", "device.form"}));
}

TEST(TelemetryService, RecordIsOneZeroLengthSpanWithItsAttributesInOrder)
{
    struct Case {
        const char* name;
        TelemetryAttributes attributes;
        SpanStatus status;
        ExpectedSpan expected;
    };
    const Case cases[] = {
        {"noAttributesUnset", {}, {}, {"ais_snapshot", {}}},
        {"eachValueTypeInOrder",
         {{QStringLiteral("mmsi"), QVariant(qint64(244670316))},
          {QStringLiteral("count"), QVariant(int(3))},
          {QStringLiteral("ratio"), QVariant(0.5f)},
          {QStringLiteral("lat"), QVariant(51.5)},
          {QStringLiteral("limit_hit"), QVariant(true)},
          {QStringLiteral("name"), QVariant(QStringLiteral("EVER DIADEM"))},
          {QStringLiteral("other"), QVariant(QByteArray("raw"))}},
         {},
         {"ais_vessel_position",
          {integer("mmsi", 244670316), integer("count", 3), real("ratio", 0.5), real("lat", 51.5),
           flag("limit_hit", true), text("name", "EVER DIADEM"), text("other", "raw")}}},
        {"keySetAgainKeepsItsPlace",
         {{QStringLiteral("a"), QVariant(1)}, {QStringLiteral("b"), QVariant(2)}, {QStringLiteral("a"), QVariant(3)}},
         {},
         {"repeat", {integer("a", 3), integer("b", 2)}}},
        {"ok",
         {{QStringLiteral("k"), QVariant(QStringLiteral("v"))}},
         SpanStatus::ok(),
         {"with_ok", {text("k", "v")}, SpanStatusCode::Ok}},
        {"errorKeepsItsDescription",
         {},
         SpanStatus::error(QStringLiteral("connect_failed")),
         {"with_error", {}, SpanStatusCode::Error, "connect_failed"}},
        {"descriptionOnlyWithError",
         {},
         SpanStatus{SpanStatusCode::Ok, QStringLiteral("ignored")},
         {"ok_described", {}, SpanStatusCode::Ok}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedTelemetry telemetry;
        TelemetryService::record(c.expected.name, c.attributes, c.status);
        expectOnlySpan(telemetry, c.expected);
    }
}

TEST(TelemetryService, RepeatWindowIsPerKeyAndForgottenWhenTelemetryRestarts)
{
    const QString key = QStringLiteral("instruments.link_status:tcp:connected:connecting");
    const QString other = QStringLiteral("app_exception:E:m");
    {
        RecordedTelemetry telemetry;
        const qint64 start = telemetry.clock.nowMicros();
        EXPECT_TRUE(TelemetryService::passesRepeatWindow(key, 1'000));
        EXPECT_TRUE(TelemetryService::passesRepeatWindow(other, 1'000));
        telemetry.clock.setMicros(start + 999);
        EXPECT_FALSE(TelemetryService::passesRepeatWindow(key, 1'000));
        telemetry.clock.setMicros(start + 1'000);
        EXPECT_TRUE(TelemetryService::passesRepeatWindow(key, 1'000));
        telemetry.clock.setMicros(start); // a clock that went back is within the window
        EXPECT_FALSE(TelemetryService::passesRepeatWindow(key, 1'000));
    }
    EXPECT_FALSE(TelemetryService::passesRepeatWindow(QStringLiteral("never"), 1'000)) << "off";
    RecordedTelemetry again;
    EXPECT_TRUE(TelemetryService::passesRepeatWindow(key, 1'000'000'000));
}

TEST(TelemetryService, SpansGetFreshNonZeroIds)
{
    RecordedTelemetry telemetry;
    recordFishCard(QStringLiteral("marlin"));
    recordFishCard(QStringLiteral("marlin"));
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
        TelemetryService::trackException(TrackedError{QStringLiteral("StateError"), QString::fromLatin1(c.name)},
                                         c.stack, QStringLiteral("platform"));
        const std::vector<SpanRecord> spans = telemetry.spans();
        ASSERT_EQ(spans.size(), 1u) << c.name;
        const TelemetryAttribute* stack = spans[0].attribute(QStringLiteral("exception.stacktrace"));
        ASSERT_EQ(stack != nullptr, c.sent.has_value()) << c.name;
        if (stack) {
            EXPECT_EQ(std::get<QString>(stack->value), *c.sent) << c.name;
        }
    }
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
        recordFishCard(QStringLiteral("tuna"));
        EXPECT_EQ(telemetry.spans().size(), 1u);
    }
    // After reset (as before init, and for good without a collector) every call is a no-op.
    EXPECT_FALSE(TelemetryService::isEnabled());
    EXPECT_FALSE(TelemetryService::tracer().isEnabled());
    EXPECT_TRUE(TelemetryService::globalAttributes().empty());
    TelemetryService::setGlobalAttribute(text("locale", "en-US"));
    EXPECT_TRUE(TelemetryService::globalAttributes().empty());
    TelemetryService::record(QStringLiteral("layer selected"), {{QStringLiteral("data_type"), QStringLiteral("SST")}},
                             SpanStatus::ok());
    TelemetryService::trackException(TrackedError{"E", "m"}, std::nullopt, "platform");
    EXPECT_FALSE(TelemetryService::passesRepeatWindow(QStringLiteral("instruments.link_status:tcp"), 2'000'000));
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
    std::unique_ptr<QThread> worker(QThread::create([] { recordFishCard(QStringLiteral("wahoo")); }));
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
        {"standard", std::make_exception_ptr(std::runtime_error("socket closed")), "std::runtime_error",
         "socket closed"},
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
    EXPECT_FALSE(GuardedApplication::reportEscapedException(std::make_exception_ptr(std::logic_error("bad state")),
                                                            &receiver, &event));

    detach(
        []() -> QCoro::Task<> {
            throw std::runtime_error("sync failed");
            co_return;
        }(),
        QStringLiteral("Team sync"));

    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(telemetry.eventAttributes(spans[0]),
              (std::vector<A>{text("exception.type", "std::logic_error"), text("exception.message", "bad state"),
                              text("exception.source", "qt"),
                              text("exception.stacktrace", "while delivering Timer to QObject \"chartTimer\"")}));
    EXPECT_EQ(telemetry.eventAttributes(spans[1]),
              (std::vector<A>{text("exception.type", "std::runtime_error"), text("exception.message", "sync failed"),
                              text("exception.source", "platform"),
                              text("exception.stacktrace", "in the task: Team sync")}));
}

} // namespace
