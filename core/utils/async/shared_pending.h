#pragma once

#include "core/utils/one_event.h"

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// One result that any number of coroutines can wait for; the single-flight maps keep one
// per key. Everything happens on the thread that owns it. Each waiter holds a shared_ptr,
// so the pending result outlives the map entry that handed it out.
template <typename T>
class SharedPending {
public:
    bool isDone() const { return _finished.hasFired(); }
    const std::optional<T>& result() const { return _result; }

    // Sets the result and resumes every waiter, in the order they started waiting.
    // A second call does nothing.
    void finish(std::optional<T> result)
    {
        if (isDone())
            return;
        _result = std::move(result);
        _finished.fire();
    }

    static QCoro::Task<std::optional<T>> wait(std::shared_ptr<SharedPending> pending)
    {
        co_await pending->_finished.wait();
        // A copy: QCoro 0.8 moves from an lvalue handed to co_return, which would empty the
        // shared result for every later waiter.
        std::optional<T> copy = pending->_result;
        co_return copy;
    }

private:
    OneEvent _finished;
    std::optional<T> _result;
};
