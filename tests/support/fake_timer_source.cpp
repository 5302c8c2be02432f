#include "tests/support/fake_timer_source.h"

#include "tests/support/fake_clock.h"

FakeTimerSource::FakeTimerSource(FakeClock* clock) : _clock(clock), _state(std::make_shared<State>()) {}

FakeTimerSource::~FakeTimerSource()
{
    QMutexLocker lock(&_state->mutex);
    for (const auto& [id, p] : _state->pending)
        QObject::disconnect(p.watch);
}

TimerSource::TimerId FakeTimerSource::start(std::chrono::milliseconds delay, QObject* context,
                                            std::function<void()> callback)
{
    auto alive = std::make_shared<bool>(true);
    // Runs on the thread that destroys the context while the context still exists, so a
    // callback is never posted to a context that is half gone.
    const QMetaObject::Connection watch = QObject::connect(context, &QObject::destroyed, [state = _state, alive] {
        QMutexLocker lock(&state->mutex);
        *alive = false;
    });
    QMutexLocker lock(&_state->mutex);
    const TimerId id = _state->nextId++;
    _state->pending.emplace(id, State::Pending{_state->nowMs + delay.count(), context, std::move(alive), watch,
                                               std::move(callback)});
    return id;
}

void FakeTimerSource::cancel(TimerId id)
{
    QMutexLocker lock(&_state->mutex);
    const auto it = _state->pending.find(id);
    if (it != _state->pending.end()) {
        QObject::disconnect(it->second.watch);
        _state->pending.erase(it);
    }
    _state->posted.erase(id);
}

int FakeTimerSource::advance(qint64 ms)
{
    QMutexLocker lock(&_state->mutex);
    const qint64 target = _state->nowMs + ms;
    int fired = 0;
    for (;;) {
        auto next = _state->pending.end();
        for (auto it = _state->pending.begin(); it != _state->pending.end(); ++it) {
            if (it->second.dueMs <= target && (next == _state->pending.end() || it->second.dueMs < next->second.dueMs))
                next = it;
        }
        if (next == _state->pending.end())
            break;
        const TimerId id = next->first;
        State::Pending p = std::move(next->second);
        _state->pending.erase(next);
        QObject::disconnect(p.watch);
        if (p.dueMs > _state->nowMs) {
            if (_clock)
                _clock->advanceMillis(p.dueMs - _state->nowMs);
            _state->nowMs = p.dueMs;
        }
        // A context whose destruction has begun has an empty pointer or has cleared `alive`;
        // otherwise the mutex holds its destroyed() back, so it can be used here.
        QObject* context = p.context.data();
        if (!context || !*p.alive)
            continue;
        ++fired;
        if (context->thread() == QThread::currentThread()) {
            lock.unlock();
            p.callback();
            lock.relock();
            continue;
        }
        // Posted while the mutex is held: the context cannot finish its destroyed() meanwhile,
        // and once destroyed it drops the posted call.
        _state->posted.insert(id);
        QMetaObject::invokeMethod(
            context,
            [state = _state, id, callback = std::move(p.callback)] {
                {
                    QMutexLocker lock(&state->mutex);
                    if (state->posted.erase(id) == 0)
                        return; // cancelled after it fell due
                }
                callback();
            },
            Qt::QueuedConnection);
    }
    if (target > _state->nowMs) {
        if (_clock)
            _clock->advanceMillis(target - _state->nowMs);
        _state->nowMs = target;
    }
    return fired;
}

int FakeTimerSource::pendingCount() const
{
    QMutexLocker lock(&_state->mutex);
    return static_cast<int>(_state->pending.size() + _state->posted.size());
}

qint64 FakeTimerSource::nowMs() const
{
    QMutexLocker lock(&_state->mutex);
    return _state->nowMs;
}

qint64 FakeTimerSource::nextDueIn() const
{
    QMutexLocker lock(&_state->mutex);
    qint64 best = -1;
    for (const auto& [id, p] : _state->pending) {
        if (best < 0 || p.dueMs - _state->nowMs < best)
            best = p.dueMs - _state->nowMs;
    }
    return best;
}
