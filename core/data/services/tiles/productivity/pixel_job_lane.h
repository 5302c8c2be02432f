#pragma once

#include <QMutex>

#include <deque>
#include <functional>
#include <memory>

class QThreadPool;

// A share of a thread pool that others use too: at most `maxRunning` of this lane's jobs run
// at once, the rest wait in the lane's own queue and start, in order, as its jobs end: on the
// same thread while the pool has threads to spare, else behind the pool's queued work. The
// proxy worker's pixel pool is shared by every route handler; the productivity handler draws
// through a lane so that a burst of renders leaves the conversions their threads.
//
// start() may be called from any thread. The pool must outlive every job of the lane: a job
// that ends starts the next one on it. Jobs must not throw.
class PixelJobLane {
public:
    PixelJobLane(QThreadPool& pool, int maxRunning);

    void start(std::function<void()> job);

    int maxRunning() const { return _state->maxRunning; }

private:
    struct State {
        QMutex mutex;
        QThreadPool* pool = nullptr;
        int maxRunning = 1;
        int running = 0;
        std::deque<std::function<void()>> queued;
    };
    // Starts `job` on the pool; when it ends, the next queued job takes its place.
    static void run(const std::shared_ptr<State>& state, std::function<void()> job);

    // Shared with the running jobs, so a lane may go while its jobs still run.
    std::shared_ptr<State> _state;
};
