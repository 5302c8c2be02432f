#include "core/data/services/tiles/productivity/pixel_job_lane.h"

#include <QThreadPool>

#include <algorithm>

PixelJobLane::PixelJobLane(QThreadPool& pool, int maxRunning) : _state(std::make_shared<State>())
{
    _state->pool = &pool;
    _state->maxRunning = std::max(1, maxRunning);
}

void PixelJobLane::start(std::function<void()> job)
{
    {
        QMutexLocker lock(&_state->mutex);
        if (_state->running >= _state->maxRunning) {
            _state->queued.push_back(std::move(job));
            return;
        }
        ++_state->running;
    }
    run(_state, std::move(job));
}

void PixelJobLane::run(const std::shared_ptr<State>& state, std::function<void()> job)
{
    state->pool->start([state, job = std::move(job)]() mutable {
        for (;;) {
            job();
            {
                QMutexLocker lock(&state->mutex);
                if (state->queued.empty()) {
                    --state->running;
                    return;
                }
                job = std::move(state->queued.front());
                state->queued.pop_front();
            }
            // The next job goes on this thread while the pool has threads to spare; when every
            // thread is busy it queues behind the pool's other work instead, so that the lane
            // never holds a thread others wait for. Either way the pool is still busy, so a pool
            // that is waited for waits for the next job too.
            if (state->pool->activeThreadCount() >= state->pool->maxThreadCount()) {
                run(state, std::move(job));
                return;
            }
        }
    });
}
