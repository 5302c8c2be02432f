#pragma once

#include "core/data/services/instruments/instruments_telemetry.h"

// Forwards what the instrument services report to the application's telemetry
// (TelemetryService): the six "instruments.*" spans with host kinds in place of hosts, the
// exceptions, and the AIS service's own spans on the telemetry tracer. While telemetry is off it
// records nothing, like TelemetryService itself.
class ForwardingInstrumentsTelemetry final : public InstrumentsTelemetry {
public:
    void trackConnect(const InstrumentsConnectRecord& record) override;
    void trackLinkStatus(const InstrumentsLinkStatusRecord& record) override;
    void trackRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount) override;
    void trackScan(const InstrumentsScanRecord& record) override;
    void trackSource(const InstrumentsSourceRecord& record) override;
    void trackEnabled(qint64 connectableCount, qint64 sourceCount) override;
    void trackException(const TrackedError& error, const QString& source) override;
    void recordSpan(const QString& name, const TelemetryAttributes& attributes) override;

    // One instance for the composition root.
    static ForwardingInstrumentsTelemetry& instance();
};
