#include "core/data/services/instruments/telemetry/tracing_instruments_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

namespace {

constexpr qint64 kLinkStatusRepeatWindowMicros = 2'000'000;

bool parsesAsInteger(const QString& part, qint64& value)
{
    // An optional sign and decimal digits, as an integer parser reads them.
    qsizetype i = 0;
    if (i < part.size() && (part.at(i) == QLatin1Char('+') || part.at(i) == QLatin1Char('-')))
        ++i;
    if (i == part.size())
        return false;
    for (qsizetype j = i; j < part.size(); ++j) {
        if (part.at(j) < QLatin1Char('0') || part.at(j) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    value = part.toLongLong(&ok, 10);
    return ok;
}

} // namespace

void TracingInstrumentsTelemetry::trackConnect(const InstrumentsConnectRecord& record)
{
    if (!TelemetryService::isEnabled())
        return;
    TelemetryAttributes attributes{
        {QStringLiteral("instruments.transport"), record.transport},
        {QStringLiteral("instruments.outcome"), record.outcome},
        {QStringLiteral("instruments.duration_ms"), record.durationMs},
    };
    if (record.port > 0)
        attributes.append({QStringLiteral("instruments.port"), record.port});
    if (record.baudRate && *record.baudRate > 0)
        attributes.append({QStringLiteral("instruments.baud_rate"), *record.baudRate});
    attributes.append({QStringLiteral("instruments.host_kind"), hostKind(record.host)});
    const bool hasError = record.error && !record.error->isEmpty();
    if (hasError)
        attributes.append({QStringLiteral("instruments.error"), TelemetryService::clip(*record.error)});
    const bool failed = record.outcome == QLatin1String("error") || record.outcome == QLatin1String("invalid_endpoint");
    TelemetryService::record(QStringLiteral("instruments.connect"), attributes,
                             failed ? SpanStatus::error(hasError ? *record.error : record.outcome) : SpanStatus::ok());
}

void TracingInstrumentsTelemetry::trackLinkStatus(const InstrumentsLinkStatusRecord& record)
{
    const QString name = QStringLiteral("instruments.link_status");
    if (record.status == QLatin1String("connecting"))
        return;
    const QString key = name + QLatin1Char(':') + record.transport + QLatin1Char(':') + record.status + QLatin1Char(':')
                        + record.previousStatus;
    if (!TelemetryService::passesRepeatWindow(key, kLinkStatusRepeatWindowMicros))
        return;
    TelemetryAttributes attributes{
        {QStringLiteral("instruments.transport"), record.transport},
        {QStringLiteral("instruments.status"), record.status},
        {QStringLiteral("instruments.previous_status"), record.previousStatus},
    };
    if (record.port > 0)
        attributes.append({QStringLiteral("instruments.port"), record.port});
    attributes.append({QStringLiteral("instruments.host_kind"), hostKind(record.host)});
    TelemetryService::record(name, attributes,
                             record.status == QLatin1String("error") ? SpanStatus::error(QStringLiteral("error"))
                                                                     : SpanStatus::ok());
}

void TracingInstrumentsTelemetry::trackRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount)
{
    TelemetryService::record(QStringLiteral("instruments.retry"),
                             {
                                 {QStringLiteral("instruments.source_count"), sourceCount},
                                 {QStringLiteral("instruments.failed_count"), failedCount},
                                 {QStringLiteral("instruments.delay_ms"), delayMs},
                             },
                             SpanStatus::ok());
}

void TracingInstrumentsTelemetry::trackScan(const InstrumentsScanRecord& record)
{
    if (!TelemetryService::isEnabled())
        return;
    TelemetryAttributes attributes{
        {QStringLiteral("instruments.outcome"), record.outcome},
        {QStringLiteral("instruments.found_count"), record.foundCount},
        {QStringLiteral("instruments.added_count"), record.addedCount},
        {QStringLiteral("instruments.duration_ms"), record.durationMs},
    };
    SpanStatus status = SpanStatus::ok();
    if (record.error && !record.error->isEmpty()) {
        attributes.append({QStringLiteral("instruments.error"), TelemetryService::clip(*record.error)});
        // The status keeps the whole text; only the attribute is clipped.
        status = SpanStatus::error(*record.error);
    } else if (record.outcome == QLatin1String("error")) {
        status = SpanStatus::error(QStringLiteral("error"));
    }
    TelemetryService::record(QStringLiteral("instruments.scan"), attributes, status);
}

void TracingInstrumentsTelemetry::trackSource(const InstrumentsSourceRecord& record)
{
    if (!TelemetryService::isEnabled())
        return;
    TelemetryAttributes attributes{
        {QStringLiteral("instruments.action"), record.action},
        {QStringLiteral("instruments.transport"), record.transport},
        {QStringLiteral("instruments.source_enabled"), record.sourceEnabled},
        {QStringLiteral("instruments.has_valid_endpoint"), record.hasValidEndpoint},
        {QStringLiteral("instruments.provides"), record.provides.join(QLatin1Char(','))},
    };
    if (record.connectionChanged)
        attributes.append({QStringLiteral("instruments.connection_changed"), *record.connectionChanged});
    if (record.port > 0)
        attributes.append({QStringLiteral("instruments.port"), record.port});
    if (record.baudRate && *record.baudRate > 0)
        attributes.append({QStringLiteral("instruments.baud_rate"), *record.baudRate});
    attributes.append({QStringLiteral("instruments.host_kind"), hostKind(record.host)});
    TelemetryService::record(QStringLiteral("instruments.source"), attributes, SpanStatus::ok());
}

void TracingInstrumentsTelemetry::trackEnabled(qint64 connectableCount, qint64 sourceCount)
{
    TelemetryService::record(QStringLiteral("instruments.enabled"),
                             {
                                 {QStringLiteral("instruments.enabled"), true},
                                 {QStringLiteral("instruments.source_count"), sourceCount},
                                 {QStringLiteral("instruments.connectable_count"), connectableCount},
                             },
                             SpanStatus::ok());
}

void TracingInstrumentsTelemetry::trackException(const TrackedError& error, const QString& source)
{
    TelemetryService::trackException(error, std::nullopt, source);
}

void TracingInstrumentsTelemetry::recordSpan(const QString& name, const TelemetryAttributes& attributes)
{
    TelemetryService::record(name, attributes);
}

QString TracingInstrumentsTelemetry::hostKind(const QString& host)
{
    const QString h = host.trimmed().toLower();
    if (h.isEmpty())
        return QStringLiteral("none");
    if (h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1"))
        return QStringLiteral("loopback");
    const QStringList parts = h.split(QLatin1Char('.'));
    qint64 numbers[4] = {};
    if (parts.size() != 4)
        return QStringLiteral("hostname");
    for (int i = 0; i < 4; ++i) {
        if (!parsesAsInteger(parts.at(i), numbers[i]))
            return QStringLiteral("hostname");
    }
    // The parts are not checked against 0..255: only the private ranges' prefixes matter.
    const qint64 a = numbers[0];
    const qint64 b = numbers[1];
    if (a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31))
        return QStringLiteral("private");
    return QStringLiteral("public");
}

TracingInstrumentsTelemetry& TracingInstrumentsTelemetry::instance()
{
    static TracingInstrumentsTelemetry telemetry;
    return telemetry;
}
