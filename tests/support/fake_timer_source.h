#pragma once

#include "core/utils/timer_source.h"

#include <QPointer>

#include <map>

class FakeClock;

// Timers that fire only when the test advances time. Each fired callback runs at once, in
// order of due time (then of start), on the test's thread. With a FakeClock attached, the
// clock moves along to each timer's due time before its callback runs.
class FakeTimerSource final : public TimerSource {
public:
    explicit FakeTimerSource(FakeClock* clock = nullptr) : _clock(clock) {}

    TimerId start(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward by `ms`, firing every timer that falls due (including timers that
    // fired callbacks start within the window). Answers how many fired.
    int advance(qint64 ms);
    // Fires timers until none is due at or before now + `maxMs`.
    int runAll(qint64 maxMs = 24LL * 3600 * 1000) { return advance(maxMs); }

    int pendingCount() const;
    qint64 nowMs() const { return _nowMs; }
    // Delay of the next pending timer from now, or -1.
    qint64 nextDueIn() const;

private:
    struct Pending {
        qint64 dueMs;
        QPointer<QObject> context;
        std::function<void()> callback;
    };

    FakeClock* _clock;
    qint64 _nowMs = 0;
    TimerId _nextId = 1;
    std::map<TimerId, Pending> _pending;
};
