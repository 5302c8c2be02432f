// The information screen's span: the question's message key, no status.
#include "core/ui/info/view_models/info_telemetry.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <gtest/gtest.h>

namespace {

using namespace span_attributes;

TEST(InfoTelemetry, FaqItemOpenedCarriesTheQuestionKey)
{
    for (const char* faqId : {"faqWhatIsSst", "faqDataDelay"}) {
        SCOPED_TRACE(faqId);
        RecordedTelemetry telemetry;
        InfoTelemetry::trackFaqItemOpened(faqId);
        expectOnlySpan(telemetry, {"faq_item_opened", {text("faq_id", faqId)}});
    }
}

} // namespace
