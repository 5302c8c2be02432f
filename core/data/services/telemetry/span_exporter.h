#pragma once

#include "core/utils/telemetry/span_record.h"

#include <vector>

#include <qcoro/qcorotask.h>

// Sends batches of finished spans somewhere; the batch span processor calls it one batch at a
// time, on its own thread.
class SpanExporter {
public:
    virtual ~SpanExporter() = default;

    // Completes once the batch is delivered or put aside; never fails towards the caller.
    virtual QCoro::Task<> exportBatch(std::vector<SpanRecord> spans) = 0;
    // At shut-down, when nothing can be awaited any more: keeps the batch to be sent by a later
    // run, when the exporter can.
    virtual void keepForLater(std::vector<SpanRecord> spans) = 0;
};
