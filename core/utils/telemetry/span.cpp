#include "core/utils/telemetry/span.h"

Span::Span(std::shared_ptr<SpanRecorder> recorder, SpanRecord record)
    : _recorder(std::move(recorder)), _record(std::move(record))
{
}

Span::~Span()
{
    end();
}

Span& Span::operator=(Span&& other) noexcept
{
    if (this != &other) {
        end();
        _recorder = std::move(other._recorder);
        _record = std::move(other._record);
    }
    return *this;
}

void Span::set(const QString& key, TelemetryValue value)
{
    if (_recorder)
        _record.setAttribute(key, std::move(value));
}

void Span::setStatus(SpanStatusCode code, const QString& description)
{
    if (!_recorder)
        return;
    _record.status = code;
    _record.statusDescription = code == SpanStatusCode::Error ? description : QString();
}

void Span::end()
{
    if (!_recorder)
        return;
    const std::shared_ptr<SpanRecorder> recorder = std::move(_recorder);
    _recorder = nullptr;
    recorder->finish(std::move(_record));
}
