#pragma once

#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/async/next_turn.h"
#include "core/utils/async/serial_task_queue.h"
#include "core/utils/async/turn_budget.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

// Where the points and routes view models tell team sharing of their changes: the hooks of one
// kind of mark run one after another in the order of the operations that caused them (see
// SerialTaskQueue), so a mark created and deleted at once never reaches the team as deleted
// first. A hook that is not set (no team sharing yet) is skipped and its task completes at once.
class TeamHookQueue {
public:
    static constexpr int kHooksPerTurn = 100;

    explicit TeamHookQueue(QString name) : _name(name), _queue(std::move(name)) {}

    // Queues hook(value) behind the earlier hooks; the task completes when it has run.
    template <typename T>
    QCoro::Task<> announce(const std::function<QCoro::Task<>(T)>& hook, T value)
    {
        if (!hook)
            return nothingToDo();
        return _queue.run([hook, value = std::move(value)] { return hook(value); });
    }

    // Queues hook(value) for each value, in order, as one job behind the earlier hooks (an import
    // or a removal of thousands of marks): between hooks that end at once the event loop gets a
    // turn every kHooksPerTurn of them. A hook that fails is logged and the next one runs. The
    // task completes when the last has run.
    template <typename T>
    QCoro::Task<> announceEach(const std::function<QCoro::Task<>(T)>& hook, std::vector<T> values)
    {
        if (!hook || values.empty())
            return nothingToDo();
        return _queue.run([name = _name, hook, values = std::move(values)] { return runEach(name, hook, values); });
    }

    // Queues onRemoved for each id, in the list's order, after a removal of several marks; the
    // task completes when the last of them has run.
    QCoro::Task<> announceRemovals(std::function<QCoro::Task<>(QString)> onRemoved, QStringList ids);

    // Queues any other job (a hook with more than one argument).
    QCoro::Task<> run(std::function<QCoro::Task<>()> job) { return _queue.run(std::move(job)); }

private:
    static QCoro::Task<> nothingToDo();

    template <typename T>
    static QCoro::Task<> runEach(QString name, std::function<QCoro::Task<>(T)> hook, std::vector<T> values)
    {
        Async::TurnBudget budget(kHooksPerTurn);
        for (const T& value : values) {
            if (budget.spend()) {
                Async::NextTurn turn;
                co_await turn;
                budget.startTurn();
            }
            try {
                QCoro::Task<> step = hook(value);
                co_await Async::awaitStarted(step);
            } catch (...) {
                Async::logEscapedError(name, std::current_exception());
            }
        }
    }

    QString _name;
    SerialTaskQueue _queue;
};
