#include "core/data/services/telemetry/telemetry_pipeline.h"

#include "core/data/services/telemetry/otlp_trace_exporter.h"
#include "core/utils/deployment_config.h"
#include "core/utils/log_categories.h"
#include "core/utils/telemetry/telemetry_service.h"

#include <QHostAddress>

Outcome<QUrl> TelemetryPipeline::tracesEndpoint(const QString& collectorUrl)
{
    const QUrl base(collectorUrl.trimmed(), QUrl::StrictMode);
    if (!base.isValid() || base.isRelative() || base.host().isEmpty())
        return Failure{QStringLiteral("the collector address is not a URL")};
    if (!base.userInfo().isEmpty())
        return Failure{QStringLiteral("the collector address carries credentials; set telemetry/credentials instead")};
    const bool loopback = base.host() == QLatin1String("localhost") || QHostAddress(base.host()).isLoopback();
    if (base.scheme() != QLatin1String("https") && !(base.scheme() == QLatin1String("http") && loopback))
        return Failure{QStringLiteral("the collector address must be https")};
    return OtlpTraceExporter::endpointFor(base);
}

std::unique_ptr<TelemetryPipeline> TelemetryPipeline::start(const DeploymentConfig& config, PreferenceStore& store,
                                                            const Clock& clock, TimerSource& timers,
                                                            TelemetryPipelineOptions options)
{
    return start(config.value(DeploymentKey::kTelemetryCollectorUrl),
                 config.value(DeploymentKey::kTelemetryCredentials), store, clock, timers, options);
}

std::unique_ptr<TelemetryPipeline> TelemetryPipeline::start(const QString& collectorUrl, const QString& credentials,
                                                            PreferenceStore& store, const Clock& clock,
                                                            TimerSource& timers, TelemetryPipelineOptions options)
{
    if (collectorUrl.trimmed().isEmpty()) {
        qCInfo(lcTelemetry) << "Telemetry off: no trace collector configured";
        return nullptr;
    }
    const Outcome<QUrl> endpoint = tracesEndpoint(collectorUrl);
    if (!endpoint) {
        qCWarning(lcTelemetry).noquote() << "Telemetry off:" << endpoint.error();
        return nullptr;
    }

    std::unique_ptr<TelemetryPipeline> pipeline(new TelemetryPipeline);
    pipeline->_client = std::make_unique<OfflineHttpClient>(store, timers, *endpoint, credentials, options.transport);
    pipeline->_exporter = std::make_unique<OtlpTraceExporter>(*pipeline->_client, *endpoint, credentials,
                                                              TelemetryService::kServiceName);
    // The last owner may let go of the processor on another thread (a span ending there); the
    // object itself goes on its own thread.
    pipeline->_processor =
        std::shared_ptr<BatchSpanProcessor>(new BatchSpanProcessor(*pipeline->_exporter, timers, options.batching),
                                            [](BatchSpanProcessor* processor) { processor->deleteLater(); });
    TelemetryService::init({.clock = &clock, .exportProcessor = pipeline->_processor});
    return pipeline;
}

TelemetryPipeline::~TelemetryPipeline()
{
    TelemetryService::reset();
    // What has not been sent yet is kept for the next run, as the exporter cannot wait now.
    _processor->shutdown();
    // Ends an export still in flight now, while the exporter and the processor waiting on it
    // are whole; its batch is kept for the next run as well.
    _client->close();
}
