#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// Emits completed() once, when the result of a SharedPending is set.
class PendingNotifier : public QObject {
    Q_OBJECT
signals:
    void completed();
};

// Deletes a QObject through its event loop. Awaiting a signal resumes the coroutine from
// inside the object's own queued call, and the coroutine may then drop the last owner of the
// object; deleting it there would pull it out from under Qt's event delivery.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// One result that any number of coroutines can wait for; the single-flight maps keep one
// per key. Everything happens on the thread that owns it. Each waiter holds a shared_ptr,
// so the pending result outlives the map entry that handed it out.
template<typename T>
class SharedPending {
public:
    bool isDone() const { return _done; }
    const std::optional<T>& result() const { return _result; }

    // Sets the result and resumes every waiter, in the order they started waiting.
    // A second call does nothing.
    void finish(std::optional<T> result)
    {
        if (_done)
            return;
        _result = std::move(result);
        _done = true;
        emit _notifier->completed();
    }

    static QCoro::Task<std::optional<T>> wait(std::shared_ptr<SharedPending> pending)
    {
        if (!pending->_done)
            co_await qCoro(pending->_notifier.get(), &PendingNotifier::completed);
        // A copy: QCoro 0.8 moves from an lvalue handed to co_return, which would empty the
        // shared result for every later waiter.
        std::optional<T> copy = pending->_result;
        co_return copy;
    }

private:
    std::unique_ptr<PendingNotifier, DeleteLater> _notifier{new PendingNotifier};
    std::optional<T> _result;
    bool _done = false;
};
