#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

// Schedules callbacks after a delay. Services take a TimerSource by reference instead of
// creating QTimers, so that tests can fire every scheduled interval at once with a fake
// (tests/support/fake_timer_source.h) and never sleep for 4 s, 90 s or 600 s.
class TimerSource {
public:
    using TimerId = quint64;

    virtual ~TimerSource() = default;

    // Calls `callback` once after `delay`, on the thread of `context`, unless the context is
    // destroyed or the timer is cancelled first. Safe to call from any thread; the context
    // must be alive at the call. Returns an id for cancel(); never 0.
    virtual TimerId start(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) = 0;
    // Cancelling an id that already fired or was cancelled does nothing. Safe from any thread;
    // a callback that has not begun by then does not run.
    virtual void cancel(TimerId id) = 0;

    // Awaitable delay on the calling thread. A task dropped while it sleeps takes its timer
    // with it.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

// Real timers on the event loop of the context's thread: each one is a QTimer made there, as a
// child of the context, also when start() is called from another thread.
class QtTimerSource final : public TimerSource {
public:
    TimerId start(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    static QtTimerSource& instance();
};
