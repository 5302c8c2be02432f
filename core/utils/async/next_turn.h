#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace Async {

// An awaitable that resumes the coroutine from the event loop of the current thread, never on
// the spot: what follows it runs after everything already queued (a window being shown, say).
// Keep it in a named local (see awaitStarted for why no temporary is built in a co_await):
//
//   Async::NextTurn turn;
//   co_await turn;
class NextTurn {
public:
    NextTurn() = default;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace Async
