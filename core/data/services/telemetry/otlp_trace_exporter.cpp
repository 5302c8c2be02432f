#include "core/data/services/telemetry/otlp_trace_exporter.h"

#include "core/data/services/telemetry/otlp_trace_encoder.h"
#include "core/utils/async/await_started.h"

const QString OtlpTraceExporter::kTracesPath = QStringLiteral("/otlp/v1/traces");

OtlpTraceExporter::OtlpTraceExporter(OfflineHttpClient& client, QUrl endpoint, QString credentials, QString serviceName)
    : _client(client)
    , _endpoint(std::move(endpoint))
    , _credentials(std::move(credentials))
    , _serviceName(std::move(serviceName))
{
}

QUrl OtlpTraceExporter::endpointFor(const QUrl& collectorBase)
{
    QUrl url = collectorBase;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + kTracesPath);
    return url;
}

OutgoingRequest OtlpTraceExporter::requestFor(const std::vector<SpanRecord>& spans) const
{
    OutgoingRequest request;
    request.url = _endpoint;
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-protobuf")});
    if (!_credentials.isEmpty())
        request.headers.append({QByteArrayLiteral("Authorization"), "Basic " + _credentials.toUtf8()});
    request.body = OtlpTraceEncoder::encode(spans, _serviceName);
    return request;
}

QCoro::Task<> OtlpTraceExporter::exportBatch(std::vector<SpanRecord> spans)
{
    if (spans.empty())
        co_return;
    // The offline client logs the outcome and keeps what it could not deliver.
    QCoro::Task<HttpResponse> sending = _client.send(requestFor(spans));
    co_await Async::awaitStarted(sending);
}

void OtlpTraceExporter::keepForLater(std::vector<SpanRecord> spans)
{
    if (!spans.empty())
        _client.bufferRequest(requestFor(spans));
}
