#include "core/utils/timer_source.h"

#include "core/utils/one_event.h"

#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>

QCoro::Task<> TimerSource::sleep(std::chrono::milliseconds delay)
{
    // The timer's context lives as long as this wait: a task dropped while it sleeps takes
    // its timer with it.
    QObject context;
    OneEvent elapsed;
    start(delay, &context, [&elapsed] { elapsed.fire(); });
    co_await elapsed.wait();
}

namespace {

// One timer from start() until it fires or is cancelled.
struct Running {
    // Empty while the timer is still being made on its context's thread.
    QPointer<QTimer> timer;
    QThread* thread = nullptr;
};

std::atomic<quint64> g_nextTimerId{1};
QMutex g_timersMutex;
QHash<quint64, Running> g_timers;

// Makes and starts the timer of `id` as a child of `context`; on the context's thread only.
// Nothing when the id was cancelled before this ran.
void createTimer(TimerSource::TimerId id, std::chrono::milliseconds delay, QObject* context,
                 std::function<void()> callback)
{
    {
        QMutexLocker lock(&g_timersMutex);
        if (!g_timers.contains(id))
            return;
    }
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context, [id, timer, cb = std::move(callback)] {
        timer->deleteLater();
        {
            // A cancel() from another thread only takes the id out: the callback is skipped.
            QMutexLocker lock(&g_timersMutex);
            if (!g_timers.remove(id))
                return;
        }
        cb();
    });
    // A timer that goes with its context leaves no entry behind.
    QObject::connect(timer, &QObject::destroyed, [id] {
        QMutexLocker lock(&g_timersMutex);
        g_timers.remove(id);
    });
    {
        QMutexLocker lock(&g_timersMutex);
        const auto it = g_timers.find(id);
        if (it == g_timers.end()) {
            delete timer;
            return;
        }
        it->timer = timer;
    }
    timer->start(delay);
}

} // namespace

TimerSource::TimerId QtTimerSource::start(std::chrono::milliseconds delay, QObject* context,
                                          std::function<void()> callback)
{
    const TimerId id = g_nextTimerId.fetch_add(1);
    QThread* thread = context->thread();
    {
        QMutexLocker lock(&g_timersMutex);
        g_timers.insert(id, Running{{}, thread});
    }
    if (thread == QThread::currentThread()) {
        createTimer(id, delay, context, std::move(callback));
    } else {
        // The timer is made on the context's own thread, as a child of the context, so that it
        // lives and fires there and nothing here touches an object of that thread. When the
        // context is destroyed first, the call is dropped with it.
        QMetaObject::invokeMethod(
            context,
            [id, delay, context, cb = std::move(callback)]() mutable {
                createTimer(id, delay, context, std::move(cb));
            },
            Qt::QueuedConnection);
    }
    return id;
}

void QtTimerSource::cancel(TimerId id)
{
    Running running;
    {
        QMutexLocker lock(&g_timersMutex);
        const auto it = g_timers.find(id);
        if (it == g_timers.end())
            return;
        running = *it;
        g_timers.erase(it);
    }
    // On the timer's own thread it goes now. From another thread it is left alone (it may be
    // going away with its context there): it fires, finds its id gone and deletes itself.
    if (running.thread == QThread::currentThread() && running.timer) {
        running.timer->stop();
        running.timer->deleteLater();
    }
}

QtTimerSource& QtTimerSource::instance()
{
    static QtTimerSource source;
    return source;
}
