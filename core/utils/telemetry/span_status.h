#pragma once

#include <QString>

// The status of a span as OTLP carries it.
enum class SpanStatusCode { Unset, Ok, Error };

// The status a span ends with: unset unless stated; a description only with the error status.
struct SpanStatus {
    SpanStatusCode code = SpanStatusCode::Unset;
    QString description;

    static SpanStatus ok() { return {SpanStatusCode::Ok, {}}; }
    static SpanStatus error(const QString& description) { return {SpanStatusCode::Error, description}; }
};
