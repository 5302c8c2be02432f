// The fish guide's span: the species identifier, no status.
#include "core/ui/species/view_models/species_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

namespace {

using namespace span_attributes;

// Each round has its own recorder, so the first fish's span is gone before the second is checked
// as the only one.
TEST(SpeciesTelemetry, FishCardOpenedCarriesTheSpecies)
{
    for (const char* fishId : {"swordfish", "bluefinTuna"}) {
        SCOPED_TRACE(fishId);
        RecordedTelemetry telemetry;
        SpeciesTelemetry::trackFishCardOpened(fishId);
        expectOnlySpan(telemetry, {"fish_card_opened", {text("fish_id", fishId)}});
    }
}

} // namespace
