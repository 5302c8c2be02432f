#pragma once

#include "core/data/services/instruments/telemetry/instruments_telemetry.h"

// Records what the instrument services report as the application's spans (TelemetryService): the
// six "instruments.*" spans with host kinds in place of hosts, the exceptions, and the AIS
// service's own spans. While telemetry is off it records nothing.
class TracingInstrumentsTelemetry final : public InstrumentsTelemetry {
public:
    // "instruments.connect": transport, outcome, duration, then the port (above 0), the baud rate
    // (given and above 0), the host kind and the clipped error (given and not empty); status
    // error, described by the error text or else the outcome, for the outcomes "error" and
    // "invalid_endpoint", otherwise ok.
    void trackConnect(const InstrumentsConnectRecord& record) override;
    // "instruments.link_status"; nothing for the new status "connecting", nor for a transport,
    // status and previous status sent less than 2 seconds ago.
    void trackLinkStatus(const InstrumentsLinkStatusRecord& record) override;
    void trackRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount) override;
    // "instruments.scan"; the error attribute is clipped, the error status keeps the whole text.
    void trackScan(const InstrumentsScanRecord& record) override;
    void trackSource(const InstrumentsSourceRecord& record) override;
    void trackEnabled(qint64 connectableCount, qint64 sourceCount) override;
    void trackException(const TrackedError& error, const QString& source) override;
    void recordSpan(const QString& name, const TelemetryAttributes& attributes) override;

    // The host of an instrument source as "none", "loopback", "hostname", "private" or "public".
    static QString hostKind(const QString& host);

    // One instance for the composition root.
    static TracingInstrumentsTelemetry& instance();
};
