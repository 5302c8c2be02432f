// The span of the chosen data layer: its type and instrument in order, no status.
#include "core/data/services/tiles/layers/layer_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

namespace {

using namespace span_attributes;

TEST(LayerTelemetry, LayerSelectedCarriesTypeAndInstrument)
{
    struct Case {
        const char* dataType;
        const char* instrument;
    };
    const Case cases[] = {{"SST", "GOES-EAST"}, {"Bathymetry Only", "Bathymetry Only"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        RecordedTelemetry telemetry;
        LayerTelemetry::trackLayerSelected(c.dataType, c.instrument);
        expectOnlySpan(telemetry,
                       {"layer selected", {text("data_type", c.dataType), text("instrument", c.instrument)}});
    }
}

} // namespace
