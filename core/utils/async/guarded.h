#pragma once

#include <QPointer>

#include <functional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace Async {

namespace Detail {
template <typename T>
struct IsTask : std::false_type {
};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {
};
} // namespace Detail

// Wraps `callback` so that it runs only while `receiver` lives. A callback handed to someone
// else (a download's completion, a hook a service keeps, a message posted back from another
// thread) can arrive after its receiver was deleted; once it is gone, calling the wrapper does
// nothing, and a wrapper whose callback returns a value returns a default-constructed one.
//
//   _downloader.get(url, etag, lastModified, Async::guarded(this, [this, url](const UpstreamResponse& response) {
//       finish(url, response);
//   }));
//
// The receiver is checked when the wrapper is called, so the wrapper is called on the
// receiver's thread (where it could be deleted); the callback may capture `this` plainly. It is
// for callbacks that run on their own. A coroutine that must re-check its object after a
// co_await keeps a QPointer to it and tests that, since it goes on after the check.
template <typename Receiver, typename Callback>
auto guarded(Receiver* receiver, Callback callback)
{
    static_assert(std::is_base_of_v<QObject, Receiver>, "the receiver must be a QObject");
    return [guard = QPointer<Receiver>(receiver), callback = std::move(callback)](auto&&... args) mutable {
        using Result = std::invoke_result_t<Callback&, decltype(args)...>;
        // An empty task cannot be awaited: a callback that starts a task answers a finished one itself.
        static_assert(!Detail::IsTask<Result>::value, "guard a task-starting callback by hand");
        if (!guard) {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        return std::invoke(callback, std::forward<decltype(args)>(args)...);
    };
}

} // namespace Async
