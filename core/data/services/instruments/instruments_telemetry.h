#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// One connect attempt of an instrument link ("instruments.connect").
struct InstrumentsConnectRecord {
    QString transport;
    // "connected", "listening", "disconnected", "error", "invalid_endpoint" or "skipped_same".
    QString outcome;
    qint64 durationMs = 0;
    int port = 0;
    // Serial links only.
    std::optional<int> baudRate;
    // The configured host; telemetry records only its kind (loopback, private, ...).
    QString host;
    std::optional<QString> error;
};

// A status change of one instrument link ("instruments.link_status").
struct InstrumentsLinkStatusRecord {
    QString host;
    int port = 0;
    QString previousStatus;
    QString status;
    QString transport;
};

// Attributes of a span, in the order they are set: text, integer, double or bool values.
using TelemetryAttributes = QList<QPair<QString, QVariant>>;

// What the instrument services report to telemetry. The services take it by reference; the
// composition root hands them the application's telemetry, tests a recorder.
class InstrumentsTelemetry {
public:
    virtual ~InstrumentsTelemetry() = default;

    virtual void trackConnect(const InstrumentsConnectRecord& record) = 0;
    virtual void trackLinkStatus(const InstrumentsLinkStatusRecord& record) = 0;
    // An unexpected error, with the place it came from ("instruments.connect").
    virtual void trackException(const QString& error, const QString& source) = 0;
    // One span started and ended at once on the application's tracer (the AIS snapshot).
    virtual void recordSpan(const QString& name, const TelemetryAttributes& attributes) = 0;

    // Records nothing.
    static InstrumentsTelemetry& none();
};
