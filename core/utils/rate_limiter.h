#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// Lets an action run at most once per interval; calls in between are dropped, not queued.
// Used to thin out bursts such as camera-move events.
class RateLimiter {
public:
    // Keeps a reference to `clock`, which must outlive the limiter.
    RateLimiter(std::chrono::milliseconds interval, const Clock& clock);

    // Runs `action` now, on the caller's thread, when at least the interval has passed since
    // the last accepted run (the first call always runs); otherwise does nothing. If the clock
    // goes back, calls are dropped until it is past the last accepted run by the interval again.
    void run(const std::function<void()>& action);

private:
    std::chrono::milliseconds _interval;
    const Clock& _clock;
    std::optional<qint64> _lastRunMs;
};
