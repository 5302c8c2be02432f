#pragma once

#include <QString>

// The span of a store review prompt that was shown.
class ReviewTelemetry {
public:
    // "review_prompted" with "review.source" and "review.probability" (double); status ok.
    static void trackReviewPrompted(const QString& source, double probability);
};
