#include "core/data/services/instruments/telemetry/instruments_telemetry.h"

namespace {

class NoInstrumentsTelemetry final : public InstrumentsTelemetry {
public:
    void trackConnect(const InstrumentsConnectRecord&) override {}
    void trackLinkStatus(const InstrumentsLinkStatusRecord&) override {}
    void trackRetry(qint64, qint64, qint64) override {}
    void trackScan(const InstrumentsScanRecord&) override {}
    void trackSource(const InstrumentsSourceRecord&) override {}
    void trackEnabled(qint64, qint64) override {}
    void trackException(const TrackedError&, const QString&) override {}
    void recordSpan(const QString&, const TelemetryAttributes&) override {}
};

} // namespace

InstrumentsTelemetry& InstrumentsTelemetry::none()
{
    static NoInstrumentsTelemetry telemetry;
    return telemetry;
}
