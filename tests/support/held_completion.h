#pragma once

#include <coroutine>
#include <memory>

// A completion the test hands out by hand: a coroutine that awaits it resumes inside release(),
// on the test's thread, before release() returns, so the test sees what the waiter did next
// without running the event loop. One waiter at most.
//
//   auto gate = std::make_shared<HeldCompletion>();
//   ... a fake's coroutine: co_await gate->wait();
//   gate->release();  // the fake's caller has now resumed
class HeldCompletion {
public:
    bool isReleased() const { return _released; }

    // Resumes the waiter, if one waits; later waits complete at once.
    void release()
    {
        if (_released)
            return;
        _released = true;
        if (std::coroutine_handle<> waiter = std::exchange(_waiter, nullptr))
            waiter.resume();
    }

    struct Awaiter {
        HeldCompletion& completion;
        bool await_ready() const noexcept { return completion._released; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { completion._waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }

private:
    bool _released = false;
    std::coroutine_handle<> _waiter;
};
