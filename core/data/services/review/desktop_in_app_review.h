#pragma once

#include "core/data/services/review/in_app_review.h"

// The desktop has no store review prompt: it is never available, so nothing is requested and
// nothing is stored.
class DesktopInAppReview final : public InAppReview {
public:
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<> requestReview() override;
};
