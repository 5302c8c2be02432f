#include "core/utils/timer_source.h"

#include <QHash>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <memory>

#include <qcoro/qcorosignal.h>

namespace {

// Emits fired() once; lets a coroutine await a TimerSource without a QTimer of its own.
class SleepWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void fired();
};

} // namespace

QCoro::Task<> TimerSource::sleep(std::chrono::milliseconds delay)
{
    auto waiter = std::make_unique<SleepWaiter>();
    SleepWaiter* raw = waiter.get();
    start(delay, raw, [raw] { emit raw->fired(); });
    co_await qCoro(raw, &SleepWaiter::fired);
}

namespace {
std::atomic<quint64> g_nextTimerId{1};
QMutex g_timersMutex;
QHash<quint64, QPointer<QTimer>> g_timers;
} // namespace

TimerSource::TimerId QtTimerSource::start(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback)
{
    const TimerId id = g_nextTimerId.fetch_add(1);
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->moveToThread(context->thread());
    timer->setParent(context);
    QObject::connect(timer, &QTimer::timeout, context, [id, timer, cb = std::move(callback)] {
        {
            QMutexLocker lock(&g_timersMutex);
            g_timers.remove(id);
        }
        timer->deleteLater();
        cb();
    });
    {
        QMutexLocker lock(&g_timersMutex);
        g_timers.insert(id, timer);
    }
    QMetaObject::invokeMethod(timer, [timer, delay] { timer->start(delay); }, Qt::AutoConnection);
    return id;
}

void QtTimerSource::cancel(TimerId id)
{
    QPointer<QTimer> timer;
    {
        QMutexLocker lock(&g_timersMutex);
        timer = g_timers.take(id);
    }
    if (timer) {
        QMetaObject::invokeMethod(timer, [timer] {
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        }, Qt::AutoConnection);
    }
}

QtTimerSource& QtTimerSource::instance()
{
    static QtTimerSource source;
    return source;
}

#include "timer_source.moc"
