#include "core/data/services/instruments/forwarding_instruments_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

void ForwardingInstrumentsTelemetry::trackConnect(const InstrumentsConnectRecord& record)
{
    TelemetryService::trackInstrumentsConnect({
        .transport = record.transport,
        .outcome = record.outcome,
        .durationMs = record.durationMs,
        .port = record.port,
        .baudRate = record.baudRate,
        .hostKind = TelemetryService::hostKind(record.host),
        .error = record.error,
    });
}

void ForwardingInstrumentsTelemetry::trackLinkStatus(const InstrumentsLinkStatusRecord& record)
{
    TelemetryService::trackInstrumentsLinkStatus({
        .transport = record.transport,
        .status = record.status,
        .previousStatus = record.previousStatus,
        .port = record.port,
        .hostKind = TelemetryService::hostKind(record.host),
    });
}

void ForwardingInstrumentsTelemetry::trackRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount)
{
    TelemetryService::trackInstrumentsRetry(delayMs, failedCount, sourceCount);
}

void ForwardingInstrumentsTelemetry::trackScan(const InstrumentsScanRecord& record)
{
    TelemetryService::trackInstrumentsScan({
        .outcome = record.outcome,
        .foundCount = record.foundCount,
        .addedCount = record.addedCount,
        .durationMs = record.durationMs,
        .error = record.error,
    });
}

void ForwardingInstrumentsTelemetry::trackSource(const InstrumentsSourceRecord& record)
{
    TelemetryService::trackInstrumentsSource({
        .action = record.action,
        .transport = record.transport,
        .sourceEnabled = record.sourceEnabled,
        .hasValidEndpoint = record.hasValidEndpoint,
        .provides = record.provides,
        .connectionChanged = record.connectionChanged,
        .port = record.port,
        .baudRate = record.baudRate,
        .hostKind = TelemetryService::hostKind(record.host),
    });
}

void ForwardingInstrumentsTelemetry::trackEnabled(qint64 connectableCount, qint64 sourceCount)
{
    TelemetryService::trackInstrumentsEnabled(connectableCount, sourceCount);
}

void ForwardingInstrumentsTelemetry::trackException(const TrackedError& error, const QString& source)
{
    TelemetryService::trackException(error, std::nullopt, source);
}

void ForwardingInstrumentsTelemetry::recordSpan(const QString& name, const TelemetryAttributes& attributes)
{
    const Tracer tracer = TelemetryService::tracer();
    if (!tracer.isEnabled())
        return;
    Span span = tracer.startSpan(name);
    for (const auto& [key, value] : attributes) {
        switch (value.typeId()) {
        case QMetaType::Bool:
            span.setAttribute(key, value.toBool());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            span.setAttribute(key, value.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            span.setAttribute(key, value.toLongLong());
            break;
        default:
            span.setAttribute(key, value.toString());
            break;
        }
    }
    span.end();
}

ForwardingInstrumentsTelemetry& ForwardingInstrumentsTelemetry::instance()
{
    static ForwardingInstrumentsTelemetry telemetry;
    return telemetry;
}
