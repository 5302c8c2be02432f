#pragma once

#include "core/utils/telemetry/span_status.h"
#include "core/utils/telemetry/telemetry_attribute.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// One finished (or finishing) span: what the span processors see and the exporter sends.
struct SpanRecord {
    std::array<std::uint8_t, 16> traceId{};
    std::array<std::uint8_t, 8> spanId{};
    QString name;
    qint64 startMicros = 0;
    qint64 endMicros = 0;
    // In the order they were set; a key set again keeps its place and takes the new value.
    std::vector<TelemetryAttribute> attributes;
    SpanStatusCode status = SpanStatusCode::Unset;
    // Only kept with the error status.
    QString statusDescription;

    // Sets `key` to `value`, replacing an attribute of that key in place.
    void setAttribute(const QString& key, TelemetryValue value);
    // The attribute of that key, or nullptr.
    const TelemetryAttribute* attribute(const QString& key) const;
};
