#include "core/data/services/telemetry/batch_span_processor.h"

#include "core/data/services/telemetry/span_exporter.h"
#include "core/utils/async/detach.h"
#include "core/utils/one_event.h"
#include "core/utils/timer_source.h"

#include <QPointer>

BatchSpanProcessor::BatchSpanProcessor(SpanExporter& exporter, TimerSource& timers, BatchSpanProcessorOptions options,
                                       QObject* parent)
    : QObject(parent), _exporter(exporter), _timers(timers), _options(options)
{
    _queue.reserve(std::size_t(_options.maxExportBatchSize));
    scheduleExport();
}

BatchSpanProcessor::~BatchSpanProcessor()
{
    if (_timer != 0)
        _timers.cancel(_timer);
}

void BatchSpanProcessor::scheduleExport()
{
    _timer = _timers.start(_options.scheduledDelay, this, [this] {
        _timer = 0;
        detach(flush(), QStringLiteral("Telemetry export"));
        {
            QMutexLocker lock(&_mutex);
            if (_shutDown)
                return;
        }
        scheduleExport();
    });
}

void BatchSpanProcessor::onEnd(SpanRecord&& span)
{
    bool fullBatch = false;
    {
        QMutexLocker lock(&_mutex);
        if (_shutDown)
            return;
        if (int(_queue.size()) >= _options.maxQueueSize) {
            ++_dropped;
            return;
        }
        _queue.push_back(std::move(span));
        if (int(_queue.size()) >= _options.maxExportBatchSize && !_fullBatchPosted) {
            _fullBatchPosted = true;
            fullBatch = true;
        }
    }
    if (fullBatch)
        exportFullBatchSoon();
}

void BatchSpanProcessor::exportFullBatchSoon()
{
    // Posted, also from this thread: the span's caller never waits for an export to start.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                QMutexLocker lock(&_mutex);
                _fullBatchPosted = false;
            }
            detach(flush(), QStringLiteral("Telemetry export"));
        },
        Qt::QueuedConnection);
}

std::vector<SpanRecord> BatchSpanProcessor::takeBatch()
{
    QMutexLocker lock(&_mutex);
    const std::size_t count = std::min(_queue.size(), std::size_t(_options.maxExportBatchSize));
    std::vector<SpanRecord> batch(std::make_move_iterator(_queue.begin()),
                                  std::make_move_iterator(_queue.begin() + std::ptrdiff_t(count)));
    _queue.erase(_queue.begin(), _queue.begin() + std::ptrdiff_t(count));
    return batch;
}

QCoro::Task<> BatchSpanProcessor::flush()
{
    if (_drained) {
        const std::shared_ptr<OneEvent> running = _drained;
        co_await running->wait();
        co_return;
    }
    const auto drained = std::make_shared<OneEvent>();
    _drained = drained;
    QPointer<BatchSpanProcessor> self(this);
    for (;;) {
        std::vector<SpanRecord> batch = takeBatch();
        if (batch.empty())
            break;
        co_await _exporter.exportBatch(std::move(batch));
        if (!self) {
            drained->fire();
            co_return;
        }
        {
            // Shut down while the batch was out: the exporter may be going away; what still
            // waits was handed over for later.
            QMutexLocker lock(&_mutex);
            if (_shutDown)
                break;
        }
    }
    _drained.reset();
    drained->fire();
}

void BatchSpanProcessor::forceFlush()
{
    detach(flush(), QStringLiteral("Telemetry export"));
}

void BatchSpanProcessor::shutdown()
{
    std::vector<SpanRecord> remaining;
    {
        QMutexLocker lock(&_mutex);
        if (_shutDown)
            return;
        _shutDown = true;
        remaining.swap(_queue);
    }
    if (_timer != 0) {
        _timers.cancel(_timer);
        _timer = 0;
    }
    for (std::size_t start = 0; start < remaining.size(); start += std::size_t(_options.maxExportBatchSize)) {
        const std::size_t end = std::min(remaining.size(), start + std::size_t(_options.maxExportBatchSize));
        _exporter.keepForLater(
            std::vector<SpanRecord>(std::make_move_iterator(remaining.begin() + std::ptrdiff_t(start)),
                                    std::make_move_iterator(remaining.begin() + std::ptrdiff_t(end))));
    }
}

int BatchSpanProcessor::queuedCount() const
{
    QMutexLocker lock(&_mutex);
    return int(_queue.size());
}

int BatchSpanProcessor::droppedCount() const
{
    QMutexLocker lock(&_mutex);
    return _dropped;
}
