// The span of a shown review prompt: source and probability in order, status ok.
#include "core/data/services/review/review_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

namespace {

using namespace span_attributes;

TEST(ReviewTelemetry, ReviewPromptedCarriesSourceAndProbability)
{
    struct Case {
        const char* source;
        double probability;
    };
    // Two rows with different values, so a source or probability fixed in the code would fail one
    // of them.
    const Case cases[] = {{"clear_track", 1.0}, {"delete_points", 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // One recorder per case; with a shared one the second case would find two spans.
        RecordedTelemetry telemetry;
        ReviewTelemetry::trackReviewPrompted(c.source, c.probability);
        // The order of the attributes is part of the check, and the Ok status is stated because
        // the span has to set it.
        expectOnlySpan(telemetry, {"review_prompted",
                                   {text("review.source", c.source), real("review.probability", c.probability)},
                                   SpanStatusCode::Ok});
    }
}

} // namespace
