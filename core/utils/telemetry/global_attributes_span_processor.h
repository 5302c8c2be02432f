#pragma once

#include "core/utils/telemetry/span_processor.h"

#include <QMutex>

#include <memory>
#include <vector>

// Copies the global attributes onto every span as it starts, in the order they were first set.
// Its other span-processor operations do nothing. Safe from any thread.
class GlobalAttributesSpanProcessor final : public SpanProcessor {
public:
    // Adds the attribute, or replaces the value of the attribute with its key in place.
    void set(TelemetryAttribute attribute);
    std::vector<TelemetryAttribute> attributes() const;

    void onStart(SpanRecord& span) override;
    void onEnd(SpanRecord&&) override {}
    void forceFlush() override {}
    void shutdown() override {}

private:
    mutable QMutex _mutex;
    // Replaced, never changed, so a span start copies from a snapshot outside the lock.
    std::shared_ptr<const std::vector<TelemetryAttribute>> _attributes =
        std::make_shared<const std::vector<TelemetryAttribute>>();
};
