#include "tests/support/fake_timer_source.h"

#include "tests/support/fake_clock.h"

TimerSource::TimerId FakeTimerSource::start(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback)
{
    const TimerId id = _nextId++;
    _pending.emplace(id, Pending{_nowMs + delay.count(), context, std::move(callback)});
    return id;
}

void FakeTimerSource::cancel(TimerId id)
{
    _pending.erase(id);
}

int FakeTimerSource::advance(qint64 ms)
{
    const qint64 target = _nowMs + ms;
    int fired = 0;
    for (;;) {
        auto next = _pending.end();
        for (auto it = _pending.begin(); it != _pending.end(); ++it) {
            if (it->second.dueMs <= target && (next == _pending.end() || it->second.dueMs < next->second.dueMs))
                next = it;
        }
        if (next == _pending.end())
            break;
        Pending p = std::move(next->second);
        _pending.erase(next);
        if (p.dueMs > _nowMs) {
            if (_clock)
                _clock->advanceMillis(p.dueMs - _nowMs);
            _nowMs = p.dueMs;
        }
        if (p.context) {
            ++fired;
            p.callback();
        }
    }
    if (target > _nowMs) {
        if (_clock)
            _clock->advanceMillis(target - _nowMs);
        _nowMs = target;
    }
    return fired;
}

int FakeTimerSource::pendingCount() const
{
    return static_cast<int>(_pending.size());
}

qint64 FakeTimerSource::nextDueIn() const
{
    qint64 best = -1;
    for (const auto& [id, p] : _pending) {
        if (best < 0 || p.dueMs - _nowMs < best)
            best = p.dueMs - _nowMs;
    }
    return best;
}
