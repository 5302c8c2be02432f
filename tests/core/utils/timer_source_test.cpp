// Real timers when the caller and the context live on different threads: the timer is made,
// runs and fires on the context's thread, and a cancel from another thread still holds.
#include "core/utils/timer_source.h"

#include "tests/support/test_support.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A context object on a running thread of its own, as the tile proxy worker's objects are.
class OtherThread {
public:
    OtherThread()
    {
        object->moveToThread(&_thread);
        _thread.start();
    }
    ~OtherThread()
    {
        object->deleteLater(); // deleted as the thread finishes
        _thread.quit();
        _thread.wait();
    }
    QThread* thread() { return &_thread; }
    // Runs `task` there and returns once it has run.
    void run(const std::function<void()>& task)
    {
        QMetaObject::invokeMethod(object, task, Qt::BlockingQueuedConnection);
    }

    QObject* const object = new QObject;

private:
    QThread _thread;
};

TEST(QtTimerSource, TimerStartedElsewhereLivesAndFiresOnTheContextsThread)
{
    OtherThread other;
    QMutex mutex;
    QThread* firedOn = nullptr;
    QThread* timerThread = nullptr;
    QObject* timerParent = nullptr;
    QtTimerSource::instance().start(1ms, other.object, [&] {
        // Still there while its callback runs (it is deleted later).
        const QTimer* timer = other.object->findChild<QTimer*>();
        QMutexLocker lock(&mutex);
        firedOn = QThread::currentThread();
        timerThread = timer ? timer->thread() : nullptr;
        timerParent = timer ? timer->parent() : nullptr;
    });
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker lock(&mutex);
        return firedOn != nullptr;
    }));
    QMutexLocker lock(&mutex);
    EXPECT_EQ(firedOn, other.thread());
    EXPECT_EQ(timerThread, other.thread());
    EXPECT_EQ(timerParent, other.object);
}

TEST(QtTimerSource, CancelledTimerDoesNotFireWhicheverThreadCancels)
{
    OtherThread other;
    QtTimerSource& timers = QtTimerSource::instance();
    QMutex mutex;
    QStringList fired;
    auto record = [&](const QString& name) {
        return [&mutex, &fired, name] {
            QMutexLocker lock(&mutex);
            fired << name;
        };
    };

    // Made there, due, and cancelled here before the busy thread gets to fire it.
    QSemaphore made, gate;
    TimerSource::TimerId due = 0;
    QMetaObject::invokeMethod(
        other.object,
        [&] {
            due = timers.start(0ms, other.object, record(QStringLiteral("cancelled while due")));
            made.release();
            gate.acquire();
        },
        Qt::QueuedConnection);
    made.acquire();
    timers.cancel(due);
    // Started and cancelled here while that thread is still busy: its timer is never made.
    timers.cancel(timers.start(0ms, other.object, record(QStringLiteral("cancelled before it was made"))));
    gate.release();
    // Made and cancelled on the context's own thread.
    other.run([&] { timers.cancel(timers.start(0ms, other.object, record(QStringLiteral("cancelled there")))); });
    timers.start(0ms, other.object, record(QStringLiteral("kept")));

    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker lock(&mutex);
        return !fired.isEmpty();
    }));
    other.run([] {}); // anything else due has had its turn
    QMutexLocker lock(&mutex);
    EXPECT_EQ(fired, QStringList{QStringLiteral("kept")});
}

} // namespace
