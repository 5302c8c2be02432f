#pragma once

#include "core/utils/telemetry/span_record.h"
#include "core/utils/telemetry/span_recorder.h"

#include <memory>

// A span being recorded: set its attributes and status, then end it. A span that goes out of
// scope unended ends there, so a throw between start and end still records it. A span of a
// tracer without a provider (telemetry off) records nothing and costs next to nothing.
//
//   Span span = TelemetryService::tracer().startSpan(QStringLiteral("ais_snapshot"));
//   span.setAttribute(QStringLiteral("vessel_count"), qint64(vessels.size()));
//   span.end();
class Span {
public:
    Span() = default;
    Span(std::shared_ptr<SpanRecorder> recorder, SpanRecord record);
    ~Span();
    Span(Span&& other) noexcept = default;
    Span& operator=(Span&& other) noexcept;
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    // False for a span of a disabled tracer and after end().
    bool isRecording() const { return _recorder != nullptr; }

    // A key set again replaces its value and keeps its place.
    void setAttribute(const QString& key, const QString& value) { set(key, value); }
    void setAttribute(const QString& key, const char* value) { set(key, QString::fromUtf8(value)); }
    void setAttribute(const QString& key, qint64 value) { set(key, value); }
    void setAttribute(const QString& key, int value) { set(key, qint64(value)); }
    void setAttribute(const QString& key, double value) { set(key, value); }
    void setAttribute(const QString& key, bool value) { set(key, value); }

    // The description is kept with the error status only.
    void setStatus(SpanStatusCode code, const QString& description = {});

    // Ends the span now and hands it to the processors; later calls do nothing.
    void end();

    // The span as recorded so far.
    const SpanRecord& record() const { return _record; }

private:
    void set(const QString& key, TelemetryValue value);

    std::shared_ptr<SpanRecorder> _recorder;
    SpanRecord _record;
};
