#pragma once

#include "core/utils/telemetry/span_processor.h"

#include <QMutex>
#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class OneEvent;
class SpanExporter;
class TimerSource;

struct BatchSpanProcessorOptions {
    // Waiting spans are exported this often.
    std::chrono::milliseconds scheduledDelay{5'000};
    // Spans that end while this many wait are dropped.
    int maxQueueSize = 2048;
    // At most this many spans go in one export; a full batch is exported at once.
    int maxExportBatchSize = 512;
};

// Collects finished spans and hands them to the exporter in batches, on a timer and whenever a
// full batch is waiting, one export at a time. Spans may end on any thread; exports run on the
// thread the processor lives on (the GUI thread).
class BatchSpanProcessor final : public QObject, public SpanProcessor {
    Q_OBJECT
public:
    // `exporter` and `timers` must outlive the processor.
    BatchSpanProcessor(SpanExporter& exporter, TimerSource& timers, BatchSpanProcessorOptions options = {},
                       QObject* parent = nullptr);
    ~BatchSpanProcessor() override;

    void onStart(SpanRecord&) override {}
    void onEnd(SpanRecord&& span) override;
    // Starts exporting everything waiting now.
    void forceFlush() override;
    // Stops the timer, accepts no more spans and gives what still waits to the exporter to keep
    // for a later run (nothing can be awaited at shut-down).
    void shutdown() override;

    // Exports everything waiting, one batch after another; completes when the queue is empty
    // (or an export already running has emptied it).
    QCoro::Task<> flush();

    int queuedCount() const;
    int droppedCount() const;

private:
    void scheduleExport();
    void exportFullBatchSoon();
    std::vector<SpanRecord> takeBatch();

    SpanExporter& _exporter;
    TimerSource& _timers;
    BatchSpanProcessorOptions _options;
    quint64 _timer = 0;
    // Set while a drain runs; later flushes wait for it.
    std::shared_ptr<OneEvent> _drained;

    mutable QMutex _mutex;
    std::vector<SpanRecord> _queue;
    int _dropped = 0;
    bool _shutDown = false;
    bool _fullBatchPosted = false;
};
