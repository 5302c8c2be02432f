/*
 * Hands deletions to announceEach as a vector of ids, and supplies a task that completes at once.
 */
#include "core/ui/marks/view_models/team_hook_queue.h"

QCoro::Task<> TeamHookQueue::announceRemovals(std::function<QCoro::Task<>(QString)> onRemoved, QStringList ids)
{
    return announceEach(onRemoved, std::vector<QString>(ids.begin(), ids.end()));
}

QCoro::Task<> TeamHookQueue::nothingToDo()
{
    co_return;
}
