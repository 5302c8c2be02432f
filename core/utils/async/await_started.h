#pragma once

#include <utility>

#include <qcoro/qcorotask.h>

namespace Async {

// Awaits a task that was started in a statement of its own.
//
// The rule it keeps: g++ 12 destroys twice a temporary of aggregate or closure type that is
// built inside a co_await expression (a braced or designated-initialised struct, a lambda passed
// as an argument, a struct argument of the called coroutine), so its members are freed twice.
// A task object itself is safe there; what is not safe is building such a temporary in the same
// full-expression as the co_await. So every call that builds one starts its task as a named
// local, where its temporaries end normally, and awaits it afterwards:
//
//   QCoro::Task<Outcome<HttpResponse>> request = client.get(url, HttpRequestOptions{.timeout = kTimeout});
//   const Outcome<HttpResponse> answer = co_await Async::awaitStarted(request);
//
// It takes the task by lvalue reference, so a task made inside the co_await expression does not
// compile: `co_await Async::awaitStarted(client.get(...))` is refused. The task is moved from; it
// cannot be awaited twice. Starting several tasks first and awaiting them one after another
// also lets them run at the same time.
template <typename T>
[[nodiscard]] QCoro::Task<T>&& awaitStarted(QCoro::Task<T>& task)
{
    return std::move(task);
}

} // namespace Async
