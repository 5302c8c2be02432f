#include "core/utils/async/serial_task_queue.h"

#include "core/utils/async/detach.h"
#include "core/utils/async/next_turn.h"
#include "core/utils/async/turn_budget.h"
#include "core/utils/one_event.h"

#include <deque>
#include <exception>

struct SerialTaskQueue::State {
    struct Job {
        std::function<QCoro::Task<>()> work;
        std::shared_ptr<OneEvent> done;
    };
    QString name;
    std::deque<Job> jobs;
    bool draining = false;
};

QCoro::Task<> SerialTaskQueue::_drain(std::shared_ptr<State> state)
{
    state->draining = true;
    // Jobs that end at once (thousands of hooks with nothing to send) would otherwise all run
    // in one turn of the event loop.
    Async::TurnBudget budget(kJobsPerTurn);
    while (!state->jobs.empty()) {
        if (budget.spend()) {
            Async::NextTurn turn;
            co_await turn;
            budget.startTurn();
        }
        auto& front = state->jobs.front();
        auto work = std::move(front.work);
        auto done = front.done;
        try {
            co_await work();
        } catch (...) {
            Async::logEscapedError(state->name, std::current_exception());
        }
        state->jobs.pop_front();
        done->fire();
    }
    state->draining = false;
}

SerialTaskQueue::SerialTaskQueue(QString name) : _state(std::make_shared<State>())
{
    _state->name = std::move(name);
}

SerialTaskQueue::~SerialTaskQueue() = default;

int SerialTaskQueue::pending() const
{
    return int(_state->jobs.size());
}

QCoro::Task<> SerialTaskQueue::run(std::function<QCoro::Task<>()> job)
{
    auto done = std::make_shared<OneEvent>();
    _state->jobs.push_back({std::move(job), done});
    if (!_state->draining)
        detach(_drain(_state), _state->name);
    co_await done->wait();
}
