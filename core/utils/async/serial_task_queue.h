#pragma once

#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

// Runs asynchronous jobs one after another in the order they were handed in: a job starts only
// when every earlier job has ended. Used where the order of effects is observable by a peer,
// such as the team hooks of marked points and routes (a point created and deleted at once must
// never reach the team after its removal).
//
// A job that is ready at once runs inside run(); the queue never waits for the caller to await.
// After kJobsPerTurn jobs in a row (or a few milliseconds of them) the queue lets the event loop
// take a turn before the next job.
// An exception escaping a job is logged under the queue's name and the next job starts.
// Jobs already handed in still run when the queue object goes; they must not rely on it.
class SerialTaskQueue {
public:
    static constexpr int kJobsPerTurn = 100;

    explicit SerialTaskQueue(QString name);
    ~SerialTaskQueue();
    SerialTaskQueue(const SerialTaskQueue&) = delete;
    SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

    // Queues `job`; the task completes when the job has ended (also when it failed). Awaiting
    // it is optional.
    QCoro::Task<> run(std::function<QCoro::Task<>()> job);

    // Jobs handed in and not yet ended.
    int pending() const;

private:
    struct State;
    // Runs the queued jobs until none is left; holds the state so that it outlives the queue.
    static QCoro::Task<> _drain(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
