#include "core/ui/marks/view_models/team_hook_queue.h"

#include <optional>

QCoro::Task<> TeamHookQueue::announceRemovals(std::function<QCoro::Task<>(QString)> onRemoved, QStringList ids)
{
    if (!onRemoved)
        co_return;
    // Queued one behind the other; awaiting the last is awaiting them all.
    std::optional<QCoro::Task<>> last;
    for (const QString& id : ids)
        last.emplace(announce(onRemoved, id));
    if (last)
        co_await std::move(*last);
}

QCoro::Task<> TeamHookQueue::nothingToDo()
{
    co_return;
}
