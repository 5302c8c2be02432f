/*
 * Records the user's choice of data layer as one telemetry event with two attributes; both strings
 * are passed on unchanged, so the caller supplies the exact wording.
 */
#include "core/data/services/tiles/layers/layer_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

void LayerTelemetry::trackLayerSelected(const QString& dataType, const QString& instrument)
{
    TelemetryService::record(QStringLiteral("layer selected"), {
                                                                   {QStringLiteral("data_type"), dataType},
                                                                   {QStringLiteral("instrument"), instrument},
                                                               });
}
