#pragma once

#include "core/utils/async/serial_task_queue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

#include <qcoro/qcorotask.h>

// Where the points and routes view models tell team sharing of their changes: the hooks of one
// kind of mark run one after another in the order of the operations that caused them (see
// SerialTaskQueue), so a mark created and deleted at once never reaches the team as deleted
// first. A hook that is not set (no team sharing yet) is skipped and its task completes at once.
class TeamHookQueue {
public:
    explicit TeamHookQueue(QString name) : _queue(std::move(name)) {}

    // Queues hook(value) behind the earlier hooks; the task completes when it has run.
    template <typename T>
    QCoro::Task<> announce(const std::function<QCoro::Task<>(T)>& hook, T value)
    {
        if (!hook)
            return nothingToDo();
        return _queue.run([hook, value = std::move(value)] { return hook(value); });
    }

    // Queues onRemoved for each id, in the list's order, after a removal of several marks; the
    // task completes when the last of them has run.
    QCoro::Task<> announceRemovals(std::function<QCoro::Task<>(QString)> onRemoved, QStringList ids);

    // Queues any other job (a hook with more than one argument).
    QCoro::Task<> run(std::function<QCoro::Task<>()> job) { return _queue.run(std::move(job)); }

private:
    static QCoro::Task<> nothingToDo();

    SerialTaskQueue _queue;
};
