#include "core/data/services/review/review_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

void ReviewTelemetry::trackReviewPrompted(const QString& source, double probability)
{
    TelemetryService::record(QStringLiteral("review_prompted"),
                             {
                                 {QStringLiteral("review.source"), source},
                                 {QStringLiteral("review.probability"), probability},
                             },
                             SpanStatus::ok());
}
