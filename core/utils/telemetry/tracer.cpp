#include "core/utils/telemetry/tracer.h"

Span Tracer::startSpan(const QString& spanName) const
{
    if (!_recorder)
        return {};
    return Span(_recorder, _recorder->begin(spanName));
}
