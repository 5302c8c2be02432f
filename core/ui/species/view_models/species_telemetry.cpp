/*
 * Records the opening of a fish card as a telemetry event that carries the species' id.
 */
#include "core/ui/species/view_models/species_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

void SpeciesTelemetry::trackFishCardOpened(const QString& fishId)
{
    TelemetryService::record(QStringLiteral("fish_card_opened"), {{QStringLiteral("fish_id"), fishId}});
}
