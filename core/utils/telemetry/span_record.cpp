#include "core/utils/telemetry/span_record.h"

void SpanRecord::setAttribute(const QString& key, TelemetryValue value)
{
    for (TelemetryAttribute& existing : attributes) {
        if (existing.key == key) {
            existing.value = std::move(value);
            return;
        }
    }
    attributes.push_back(TelemetryAttribute{key, std::move(value)});
}

const TelemetryAttribute* SpanRecord::attribute(const QString& key) const
{
    for (const TelemetryAttribute& existing : attributes) {
        if (existing.key == key)
            return &existing;
    }
    return nullptr;
}
