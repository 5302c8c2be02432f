#pragma once

#include <qcoro/qcorotask.h>

// The platform's application-review prompt.
class InAppReview {
public:
    virtual ~InAppReview() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Completes when the platform has handled the request.
    virtual QCoro::Task<> requestReview() = 0;
};
