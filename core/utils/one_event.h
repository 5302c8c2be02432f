#pragma once

#include <QObject>

#include <memory>

#include <qcoro/qcorotask.h>

// Emits happened() once; the QObject side of OneEvent.
class OneEventNotifier : public QObject {
    Q_OBJECT
signals:
    void happened();
};

// Something that happens once and that any number of coroutines can wait for: a timer that
// ran out, a worker that answered, a result that was set. Used on the thread that owns it.
//
//   OneEvent answered;
//   start(..., [&answered] { answered.fire(); });
//   co_await answered.wait();
class OneEvent {
public:
    OneEvent();
    ~OneEvent();
    OneEvent(const OneEvent&) = delete;
    OneEvent& operator=(const OneEvent&) = delete;

    // Resumes every waiter, in the order they started waiting. Later calls do nothing.
    void fire();
    bool hasFired() const { return _fired; }

    // Completes once fire() was called; at once when it already was. The OneEvent must outlive
    // the wait unless it is held by a shared_ptr that the waiter keeps.
    QCoro::Task<> wait();

private:
    // Deleted through its event loop: a waiter resumes from inside the notifier's own signal
    // emission and may drop the last owner of this event there.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    std::unique_ptr<OneEventNotifier, DeleteLater> _notifier;
    bool _fired = false;
};
