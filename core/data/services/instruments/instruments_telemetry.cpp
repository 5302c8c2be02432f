#include "core/data/services/instruments/instruments_telemetry.h"

namespace {

class NoInstrumentsTelemetry final : public InstrumentsTelemetry {
public:
    void trackConnect(const InstrumentsConnectRecord&) override {}
    void trackLinkStatus(const InstrumentsLinkStatusRecord&) override {}
    void trackException(const QString&, const QString&) override {}
    void recordSpan(const QString&, const TelemetryAttributes&) override {}
};

} // namespace

InstrumentsTelemetry& InstrumentsTelemetry::none()
{
    static NoInstrumentsTelemetry telemetry;
    return telemetry;
}
