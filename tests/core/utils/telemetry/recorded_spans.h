#pragma once

#include "core/utils/telemetry/span_processor.h"
#include "core/utils/telemetry/telemetry_service.h"
#include "tests/support/fake_clock.h"

#include <QMutex>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure output for attributes and their values.
inline void PrintTo(const TelemetryAttribute& attribute, std::ostream* os)
{
    *os << attribute.key.toStdString() << '=';
    std::visit(
        [os](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                *os << '"' << v.toStdString() << '"';
            else if constexpr (std::is_same_v<T, bool>)
                *os << (v ? "true" : "false") << " (bool)";
            else if constexpr (std::is_same_v<T, double>)
                *os << v << " (double)";
            else
                *os << v << " (int)";
        },
        attribute.value);
}

// A span processor that keeps every finished span, from any thread.
class RecordingSpanProcessor final : public SpanProcessor {
public:
    void onStart(SpanRecord&) override {}
    void onEnd(SpanRecord&& span) override
    {
        QMutexLocker lock(&_mutex);
        _spans.push_back(std::move(span));
    }
    void forceFlush() override {}
    void shutdown() override {}

    std::vector<SpanRecord> spans() const
    {
        QMutexLocker lock(&_mutex);
        return _spans;
    }
    void clear()
    {
        QMutexLocker lock(&_mutex);
        _spans.clear();
    }

private:
    mutable QMutex _mutex;
    std::vector<SpanRecord> _spans;
};

// Telemetry switched on for one test, with a fake clock and a recorder in place of the exporter;
// switched off again when the test ends.
class RecordedTelemetry {
public:
    explicit RecordedTelemetry(std::optional<PackageInfo> package = PackageInfo{QStringLiteral("1.4.2"),
                                                                                QStringLiteral("87")})
    {
        TelemetryService::init({.clock = &clock, .exportProcessor = recorder, .package = std::move(package)});
    }
    ~RecordedTelemetry() { TelemetryService::reset(); }

    std::vector<SpanRecord> spans() const { return recorder->spans(); }

    // The attributes a span carries after the global ones.
    std::vector<TelemetryAttribute> eventAttributes(const SpanRecord& span) const
    {
        const std::size_t globals = TelemetryService::globalAttributes().size();
        return std::vector<TelemetryAttribute>(span.attributes.begin()
                                                   + std::ptrdiff_t(std::min(globals, span.attributes.size())),
                                               span.attributes.end());
    }

    FakeClock clock;
    std::shared_ptr<RecordingSpanProcessor> recorder = std::make_shared<RecordingSpanProcessor>();
};

// Attributes as tests write them.
namespace span_attributes {
inline TelemetryAttribute text(const char* key, const QString& value)
{
    return {QString::fromLatin1(key), value};
}
inline TelemetryAttribute text(const char* key, const char* value)
{
    return {QString::fromLatin1(key), QString::fromUtf8(value)};
}
inline TelemetryAttribute integer(const char* key, qint64 value)
{
    return {QString::fromLatin1(key), value};
}
inline TelemetryAttribute real(const char* key, double value)
{
    return {QString::fromLatin1(key), value};
}
inline TelemetryAttribute flag(const char* key, bool value)
{
    return {QString::fromLatin1(key), value};
}
} // namespace span_attributes

// One event's span as a test expects it: name, attributes after the global ones, status.
struct ExpectedSpan {
    QString name;
    std::vector<TelemetryAttribute> attributes;
    SpanStatusCode status = SpanStatusCode::Unset;
    QString description;
};

// Checks that `telemetry` recorded exactly `expected`, as one zero-length span at the fake
// clock's time; call it inside SCOPED_TRACE for the case's name.
inline void expectOnlySpan(const RecordedTelemetry& telemetry, const ExpectedSpan& expected)
{
    const std::vector<SpanRecord> spans = telemetry.spans();
    ASSERT_EQ(spans.size(), 1u);
    const SpanRecord& span = spans[0];
    EXPECT_EQ(span.name, expected.name);
    EXPECT_EQ(telemetry.eventAttributes(span), expected.attributes);
    EXPECT_EQ(span.status, expected.status);
    EXPECT_EQ(span.statusDescription, expected.description);
    EXPECT_EQ(span.startMicros, telemetry.clock.nowMicros());
    EXPECT_EQ(span.endMicros, span.startMicros);
}
