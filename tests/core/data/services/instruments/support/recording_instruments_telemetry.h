#pragma once

#include "core/data/services/instruments/telemetry/instruments_telemetry.h"

#include <QStringList>

// Keeps everything the instrument services report, for tests to read.
class RecordingInstrumentsTelemetry final : public InstrumentsTelemetry {
public:
    struct Span {
        QString name;
        TelemetryAttributes attributes;

        // The attribute's value, or an invalid QVariant.
        QVariant value(const QString& key) const
        {
            for (const auto& [k, v] : attributes) {
                if (k == key)
                    return v;
            }
            return {};
        }
        bool has(const QString& key) const { return value(key).isValid(); }
    };

    void trackConnect(const InstrumentsConnectRecord& record) override { connects.append(record); }
    void trackLinkStatus(const InstrumentsLinkStatusRecord& record) override { linkStatuses.append(record); }
    void trackRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount) override
    {
        retries.append({delayMs, failedCount, sourceCount});
    }
    void trackScan(const InstrumentsScanRecord& record) override { scans.append(record); }
    void trackSource(const InstrumentsSourceRecord& record) override { sources.append(record); }
    void trackEnabled(qint64 connectableCount, qint64 sourceCount) override
    {
        enables.append({connectableCount, sourceCount});
    }
    void trackException(const TrackedError& error, const QString& source) override
    {
        exceptions.append({error.message, source});
    }
    void recordSpan(const QString& name, const TelemetryAttributes& attributes) override
    {
        spans.append({name, attributes});
    }

    QStringList connectOutcomes() const
    {
        QStringList outcomes;
        for (const InstrumentsConnectRecord& record : connects)
            outcomes.append(record.outcome);
        return outcomes;
    }
    QList<Span> spansNamed(const QString& name) const
    {
        QList<Span> named;
        for (const Span& span : spans) {
            if (span.name == name)
                named.append(span);
        }
        return named;
    }
    QStringList spanNames() const
    {
        QStringList names;
        for (const Span& span : spans)
            names.append(span.name);
        return names;
    }

    QList<InstrumentsConnectRecord> connects;
    QList<InstrumentsLinkStatusRecord> linkStatuses;
    struct Retry {
        qint64 delayMs;
        qint64 failedCount;
        qint64 sourceCount;
    };
    QList<Retry> retries;
    QList<InstrumentsScanRecord> scans;
    QList<InstrumentsSourceRecord> sources;
    QList<QPair<qint64, qint64>> enables;
    QList<QPair<QString, QString>> exceptions;
    QList<Span> spans;
};
