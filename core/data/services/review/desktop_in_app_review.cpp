#include "core/data/services/review/desktop_in_app_review.h"

QCoro::Task<bool> DesktopInAppReview::isAvailable()
{
    co_return false;
}

QCoro::Task<> DesktopInAppReview::requestReview()
{
    co_return;
}
