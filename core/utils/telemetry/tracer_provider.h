#pragma once

#include "core/utils/telemetry/span_processor.h"
#include "core/utils/telemetry/span_recorder.h"
#include "core/utils/telemetry/tracer.h"

#include <QString>

#include <memory>
#include <vector>

class Clock;

// Owns the span processors and makes spans: each span gets fresh random trace and span ids, its
// start and end times from the clock, and passes through the processors in their order as it
// starts and as it ends. Safe to use from any thread; the processors see each span on the thread
// that started or ended it.
//
// One provider is the global one (setGlobal); TelemetryService hands out tracers of it.
class TracerProvider final : public SpanRecorder, public std::enable_shared_from_this<TracerProvider> {
public:
    // `clock` must outlive the provider. Always held by a shared_ptr: its tracers and spans keep
    // it alive.
    TracerProvider(const Clock& clock, std::vector<std::shared_ptr<SpanProcessor>> processors);

    Tracer tracer(const QString& name);

    const Clock& clock() const { return *_clock; }
    void forceFlush();
    void shutdown();

    SpanRecord begin(const QString& name) override;
    void finish(SpanRecord&& record) override;

    // The registered provider, or nullptr when none is.
    static std::shared_ptr<TracerProvider> global();
    static void setGlobal(std::shared_ptr<TracerProvider> provider);

private:
    const Clock* _clock;
    std::vector<std::shared_ptr<SpanProcessor>> _processors;
};
