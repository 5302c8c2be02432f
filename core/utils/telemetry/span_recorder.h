#pragma once

#include "core/utils/telemetry/span_record.h"

#include <QString>

// Where spans begin and end: the tracer provider. Spans and tracers hold it through this
// interface.
class SpanRecorder {
public:
    virtual ~SpanRecorder() = default;
    // A new span record started now, as the processors left it.
    virtual SpanRecord begin(const QString& name) = 0;
    // Ends the record now and hands it to the processors.
    virtual void finish(SpanRecord&& record) = 0;
};
