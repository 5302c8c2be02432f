#pragma once

#include "core/utils/telemetry/span.h"

#include <QString>

#include <memory>

// Starts spans for one instrumentation scope of a TracerProvider. A default-made tracer has no
// provider: its spans record nothing.
class Tracer {
public:
    Tracer() = default;
    Tracer(std::shared_ptr<SpanRecorder> recorder, QString name)
        : _recorder(std::move(recorder)), _name(std::move(name))
    {
    }

    bool isEnabled() const { return _recorder != nullptr; }
    const QString& name() const { return _name; }

    // A new root span started now; the provider's processors have seen it start.
    Span startSpan(const QString& spanName) const;

private:
    std::shared_ptr<SpanRecorder> _recorder;
    QString _name;
};
