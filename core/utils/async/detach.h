#pragma once

#include <QString>

#include <exception>
#include <utility>

#include <qcoro/qcorotask.h>

namespace Async {

// Logs an error that escaped a detached task (category kelvara.async) and reports it with
// TelemetryService::trackException (source "platform").
void logEscapedError(const QString& what, const std::exception_ptr& error);

} // namespace Async

// Lets a started task run on without anyone awaiting it. An exception escaping the task is
// logged under `what` and reported to telemetry instead of vanishing; a task's own result is
// dropped.
//
//   detach(checkHealth(), QStringLiteral("proxy health check"));
template <typename T>
void detach(QCoro::Task<T> task, QString what)
{
    // The wrapper owns the task and lives until it ends: QCoro keeps a coroutine that nobody
    // awaits running to its end.
    [](QCoro::Task<T> running, QString name) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (...) {
            Async::logEscapedError(name, std::current_exception());
        }
    }(std::move(task), std::move(what));
}
