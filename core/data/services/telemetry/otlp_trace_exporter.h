#pragma once

#include "core/data/services/telemetry/offline_http_client.h"
#include "core/data/services/telemetry/span_exporter.h"

#include <QString>
#include <QUrl>

// Posts span batches as OTLP protobuf ("application/x-protobuf") to the collector's traces
// endpoint with HTTP Basic credentials, through the offline client, which keeps what cannot be
// delivered now.
class OtlpTraceExporter final : public SpanExporter {
public:
    // The path under the collector's base address that takes trace exports.
    static const QString kTracesPath;

    // `client` must outlive the exporter. `credentials` is the Base64 user:token; empty sends no
    // "Authorization" header.
    OtlpTraceExporter(OfflineHttpClient& client, QUrl endpoint, QString credentials, QString serviceName);

    // The collector's base address (trailing slashes ignored) followed by kTracesPath.
    static QUrl endpointFor(const QUrl& collectorBase);

    QCoro::Task<> exportBatch(std::vector<SpanRecord> spans) override;
    void keepForLater(std::vector<SpanRecord> spans) override;

private:
    OutgoingRequest requestFor(const std::vector<SpanRecord>& spans) const;

    OfflineHttpClient& _client;
    QUrl _endpoint;
    QString _credentials;
    QString _serviceName;
};
