#include "core/utils/telemetry/global_attributes_span_processor.h"

void GlobalAttributesSpanProcessor::set(TelemetryAttribute attribute)
{
    QMutexLocker lock(&_mutex);
    auto next = std::make_shared<std::vector<TelemetryAttribute>>(*_attributes);
    bool replaced = false;
    for (TelemetryAttribute& existing : *next) {
        if (existing.key == attribute.key) {
            existing.value = std::move(attribute.value);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        next->push_back(std::move(attribute));
    _attributes = std::move(next);
}

std::vector<TelemetryAttribute> GlobalAttributesSpanProcessor::attributes() const
{
    QMutexLocker lock(&_mutex);
    return *_attributes;
}

void GlobalAttributesSpanProcessor::onStart(SpanRecord& span)
{
    std::shared_ptr<const std::vector<TelemetryAttribute>> snapshot;
    {
        QMutexLocker lock(&_mutex);
        snapshot = _attributes;
    }
    for (const TelemetryAttribute& attribute : *snapshot)
        span.setAttribute(attribute.key, attribute.value);
}
