#pragma once

#include "core/data/services/telemetry/batch_span_processor.h"
#include "core/data/services/telemetry/offline_http_client.h"
#include "core/utils/outcome.h"

#include <QString>
#include <QUrl>

#include <memory>

class BatchSpanProcessor;
class Clock;
class DeploymentConfig;
class OtlpTraceExporter;
class PreferenceStore;
class TimerSource;

struct TelemetryPipelineOptions {
    OfflineHttpClientOptions transport;
    BatchSpanProcessorOptions batching;
};

// The running telemetry: the offline HTTP client, the OTLP exporter and the batch processor,
// registered with TelemetryService. Start-up makes it first of all and keeps it for the life of
// the process; dropping it turns telemetry off and keeps the spans not yet sent for the next run.
class TelemetryPipeline {
public:
    // Starts telemetry when the deployment names a trace collector ("telemetry/collectorUrl",
    // with "telemetry/credentials"); otherwise (or when the address is not usable) leaves it off,
    // says why in the log and answers nothing.
    static std::unique_ptr<TelemetryPipeline> start(const DeploymentConfig& config, PreferenceStore& store,
                                                    const Clock& clock, TimerSource& timers,
                                                    TelemetryPipelineOptions options = {});
    // The same, with the collector given directly.
    static std::unique_ptr<TelemetryPipeline> start(const QString& collectorUrl, const QString& credentials,
                                                    PreferenceStore& store, const Clock& clock, TimerSource& timers,
                                                    TelemetryPipelineOptions options = {});
    ~TelemetryPipeline();
    TelemetryPipeline(const TelemetryPipeline&) = delete;
    TelemetryPipeline& operator=(const TelemetryPipeline&) = delete;

    // The collector's traces endpoint for a base address: https, or http on a loopback host
    // only (the credentials never travel in the clear).
    static Outcome<QUrl> tracesEndpoint(const QString& collectorUrl);

    OfflineHttpClient& client() { return *_client; }
    BatchSpanProcessor& processor() { return *_processor; }

private:
    TelemetryPipeline() = default;

    std::unique_ptr<OfflineHttpClient> _client;
    std::unique_ptr<OtlpTraceExporter> _exporter;
    std::shared_ptr<BatchSpanProcessor> _processor;
};
