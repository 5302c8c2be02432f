#pragma once

#include "core/utils/timer_source.h"

#include <QMutex>
#include <QPointer>
#include <QThread>

#include <map>
#include <memory>
#include <set>

class FakeClock;

// Timers that fire only when the test advances time. Fired callbacks run in order of due
// time (then of start): at once when their context lives on the thread that advances, else
// posted to the context's thread (the proxy worker's timers), where they run unless cancelled
// first. With a FakeClock attached, the clock moves along to each timer's due time before its
// callback runs. Any thread may start and cancel timers; one thread advances.
class FakeTimerSource final : public TimerSource {
public:
    explicit FakeTimerSource(FakeClock* clock = nullptr);
    ~FakeTimerSource() override;

    TimerId start(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward by `ms`, firing every timer that falls due (including timers that
    // callbacks run within the window start). Answers how many fired, those posted to another
    // thread included.
    int advance(qint64 ms);
    // Fires timers until none is due at or before now + `maxMs`.
    int runAll(qint64 maxMs = 24LL * 3600 * 1000) { return advance(maxMs); }

    // Timers not yet run: waiting for their time, or posted to their thread.
    int pendingCount() const;
    qint64 nowMs() const;
    // Delay of the next timer still waiting for its time from now, or -1.
    qint64 nextDueIn() const;

private:
    // Shared with the callbacks posted to other threads and with the contexts' destroyed()
    // handlers, which may outlive this object.
    struct State {
        struct Pending {
            qint64 dueMs;
            QPointer<QObject> context;
            // Cleared (under the mutex) by the context's destroyed(), before the context is gone.
            std::shared_ptr<bool> alive;
            QMetaObject::Connection watch;
            std::function<void()> callback;
        };
        mutable QMutex mutex;
        qint64 nowMs = 0;
        TimerId nextId = 1;
        std::map<TimerId, Pending> pending;
        // Fired, posted to their context's thread, and not run yet.
        std::set<TimerId> posted;
    };

    FakeClock* _clock;
    std::shared_ptr<State> _state;
};
