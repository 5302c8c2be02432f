#include "core/utils/rate_limiter.h"

#include "core/utils/clock.h"

RateLimiter::RateLimiter(std::chrono::milliseconds interval, const Clock& clock) : _interval(interval), _clock(clock) {}

void RateLimiter::run(const std::function<void()>& action)
{
    const qint64 now = _clock.nowMillis();
    if (_lastRunMs && now - *_lastRunMs < _interval.count())
        return;
    _lastRunMs = now;
    if (action)
        action();
}
