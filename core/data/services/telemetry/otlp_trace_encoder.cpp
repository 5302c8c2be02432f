#include "core/data/services/telemetry/otlp_trace_encoder.h"

#include "core/data/services/telemetry/otlp_trace.pb.h"

namespace {

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void setValue(kelvara::otlp::AnyValue& target, const TelemetryValue& value)
{
    std::visit(
        [&target](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                target.set_string_value(utf8(v));
            else if constexpr (std::is_same_v<T, qint64>)
                target.set_int_value(v);
            else if constexpr (std::is_same_v<T, double>)
                target.set_double_value(v);
            else
                target.set_bool_value(v);
        },
        value);
}

void addAttribute(google::protobuf::RepeatedPtrField<kelvara::otlp::KeyValue>& target,
                  const TelemetryAttribute& attribute)
{
    kelvara::otlp::KeyValue* kv = target.Add();
    kv->set_key(utf8(attribute.key));
    setValue(*kv->mutable_value(), attribute.value);
}

kelvara::otlp::Status::StatusCode statusCode(SpanStatusCode code)
{
    switch (code) {
    case SpanStatusCode::Ok:
        return kelvara::otlp::Status::STATUS_CODE_OK;
    case SpanStatusCode::Error:
        return kelvara::otlp::Status::STATUS_CODE_ERROR;
    case SpanStatusCode::Unset:
        break;
    }
    return kelvara::otlp::Status::STATUS_CODE_UNSET;
}

} // namespace

QByteArray OtlpTraceEncoder::encode(const std::vector<SpanRecord>& spans, const QString& serviceName)
{
    kelvara::otlp::ExportTraceServiceRequest request;
    kelvara::otlp::ResourceSpans* resourceSpans = request.add_resource_spans();
    addAttribute(*resourceSpans->mutable_resource()->mutable_attributes(),
                 TelemetryAttribute{QStringLiteral("service.name"), serviceName});
    kelvara::otlp::ScopeSpans* scopeSpans = resourceSpans->add_scope_spans();
    scopeSpans->mutable_scope()->set_name(utf8(serviceName));

    for (const SpanRecord& record : spans) {
        kelvara::otlp::Span* span = scopeSpans->add_spans();
        span->set_trace_id(record.traceId.data(), record.traceId.size());
        span->set_span_id(record.spanId.data(), record.spanId.size());
        span->set_name(utf8(record.name));
        span->set_kind(kelvara::otlp::Span::SPAN_KIND_INTERNAL);
        span->set_start_time_unix_nano(quint64(record.startMicros) * 1000);
        span->set_end_time_unix_nano(quint64(record.endMicros) * 1000);
        for (const TelemetryAttribute& attribute : record.attributes)
            addAttribute(*span->mutable_attributes(), attribute);
        if (record.status != SpanStatusCode::Unset) {
            kelvara::otlp::Status* status = span->mutable_status();
            status->set_code(statusCode(record.status));
            if (record.status == SpanStatusCode::Error)
                status->set_message(utf8(record.statusDescription));
        }
    }
    const std::string bytes = request.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}
