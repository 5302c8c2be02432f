#pragma once

#include "core/utils/telemetry/span_record.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Turns finished spans into the protobuf body of an OTLP trace export: one resource (with
// "service.name") and one instrumentation scope holding every span, attributes in their order.
class OtlpTraceEncoder {
public:
    static QByteArray encode(const std::vector<SpanRecord>& spans, const QString& serviceName);
};
