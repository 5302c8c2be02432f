// The spans of marked points: name, position and point attributes in order, no status.
#include "core/data/services/marks/marks_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace span_attributes;

TEST(MarksTelemetry, EachEventIsItsSpanWithThePointInOrder)
{
    // Holds the call as a function, because it has to run while the recorder of its own case
    // exists, not when the table is built.
    struct Case {
        const char* name;
        std::function<void()> track;
        ExpectedSpan expected;
    };
    // The two points differ in the sign of both coordinates, so swapped values would show. The
    // longitude goes out under the key "lng".
    const Case cases[] = {
        {"annotationSaved",
         [] { MarksTelemetry::trackAnnotationSaved("p-17", "Canyon edge", GeoPoint{.lat = -33.85, .lon = 151.21}); },
         {"annotation_saved",
          {real("lat", -33.85), real("lng", 151.21), text("annotation_id", "p-17"),
           text("annotation_title", "Canyon edge")}}},
        {"navigateTapped",
         [] { MarksTelemetry::trackNavigateTapped("p-2", "Reef", GeoPoint{.lat = 10.5, .lon = -20.25}); },
         {"navigate_tapped",
          {real("lat", 10.5), real("lng", -20.25), text("annotation_id", "p-2"), text("annotation_title", "Reef")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before the tracked call, so the check below sees one span
        // and not those of earlier cases.
        RecordedTelemetry telemetry;
        c.track();
        expectOnlySpan(telemetry, c.expected);
    }
}

} // namespace
