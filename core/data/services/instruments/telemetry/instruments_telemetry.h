#pragma once

#include "core/utils/telemetry/telemetry_attribute.h"
#include "core/utils/telemetry/tracked_error.h"

#include <QString>
#include <QStringList>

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

// A source added, changed or removed by the user or a scan ("instruments.source").
struct InstrumentsSourceRecord {
    // "added", "updated" or "removed".
    QString action;
    QString transport;
    bool sourceEnabled = false;
    bool hasValidEndpoint = false;
    // The names of the kinds the source provides.
    QStringList provides;
    // Whether what the link connects to changed; only for "added" and "updated".
    std::optional<bool> connectionChanged;
    int port = 0;
    // Serial sources only.
    std::optional<int> baudRate;
    // The configured host; telemetry records only its kind.
    QString host;
};

// One discovery scan ("instruments.scan").
struct InstrumentsScanRecord {
    // "success", "empty", "cancelled" or "error".
    QString outcome;
    qint64 foundCount = 0;
    qint64 addedCount = 0;
    qint64 durationMs = 0;
    std::optional<QString> error;
};

// What the instrument services report to telemetry. The services take it by reference; the
// composition root hands them the application's telemetry, tests a recorder.
class InstrumentsTelemetry {
public:
    virtual ~InstrumentsTelemetry() = default;

    virtual void trackConnect(const InstrumentsConnectRecord& record) = 0;
    virtual void trackLinkStatus(const InstrumentsLinkStatusRecord& record) = 0;
    // A reconnection attempt after `delayMs`, with the number of links down and of sources.
    virtual void trackRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount) = 0;
    virtual void trackScan(const InstrumentsScanRecord& record) = 0;
    virtual void trackSource(const InstrumentsSourceRecord& record) = 0;
    // Instruments were switched on.
    virtual void trackEnabled(qint64 connectableCount, qint64 sourceCount) = 0;
    // An unexpected error, with the place it came from ("instruments.connect").
    virtual void trackException(const TrackedError& error, const QString& source) = 0;
    // One span started and ended at once on the application's tracer (the AIS snapshot).
    virtual void recordSpan(const QString& name, const TelemetryAttributes& attributes) = 0;

    // Records nothing.
    static InstrumentsTelemetry& none();
};
