#pragma once

#include "core/utils/telemetry/span_record.h"

// Sees every span of a TracerProvider as it starts and as it ends, in the order the processors
// were given to the provider. onStart may add to the span; onEnd takes the finished span.
// onStart and onEnd may be called from any thread (an error hook on a worker thread records a
// span there), so an implementation that keeps spans guards them.
class SpanProcessor {
public:
    virtual ~SpanProcessor() = default;

    virtual void onStart(SpanRecord& span) = 0;
    virtual void onEnd(SpanRecord&& span) = 0;
    // Sends what is waiting now; on the processor's own thread.
    virtual void forceFlush() = 0;
    // Sends what is waiting and accepts nothing more.
    virtual void shutdown() = 0;
};
