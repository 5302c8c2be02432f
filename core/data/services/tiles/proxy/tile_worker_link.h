#pragma once

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

// A handle on one proxy worker that is safe to copy to and use from any thread: it posts
// work onto the worker's thread and carries the worker's stop flag. Once the worker is gone,
// posted work is dropped instead of reaching a destroyed object, so a conversion that ends on
// a thread pool after a restart does no harm.
class TileWorkerLink {
public:
    // A link to `worker`, which must call detach() before it is destroyed.
    explicit TileWorkerLink(QObject* worker) : _state(std::make_shared<State>()) { _state->target = worker; }
    TileWorkerLink() : _state(std::make_shared<State>()) {}

    // Runs `task` on the worker's thread, or drops it when the worker has gone.
    void post(std::function<void()> task) const
    {
        QMutexLocker lock(&_state->mutex);
        if (_state->target)
            QMetaObject::invokeMethod(_state->target, std::move(task), Qt::QueuedConnection);
    }

    // Cooperative stop: long work checks stopping() and gives up.
    void requestStop() const { _state->stopping.store(true, std::memory_order_relaxed); }
    bool stopping() const { return _state->stopping.load(std::memory_order_relaxed); }

    // Called by the worker on its way out; nothing is posted to it afterwards.
    void detach() const
    {
        requestStop();
        QMutexLocker lock(&_state->mutex);
        _state->target = nullptr;
    }

private:
    struct State {
        QMutex mutex;
        QObject* target = nullptr;
        std::atomic<bool> stopping{false};
    };
    std::shared_ptr<State> _state;
};
