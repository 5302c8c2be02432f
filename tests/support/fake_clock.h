#pragma once

#include "core/utils/clock.h"

#include <QDateTime>

#include <atomic>

// A clock that stands still until the test moves it. Safe to read from any thread while the
// test's thread moves it (the proxy worker reads it on its own thread).
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 micros = 1'700'000'000'000'000) : _micros(micros) {}

    qint64 nowMicros() const override { return _micros.load(); }

    void setMicros(qint64 micros) { _micros.store(micros); }
    void set(const QDateTime& instant) { _micros.store(instant.toMSecsSinceEpoch() * 1000); }
    void advanceMillis(qint64 ms) { _micros.fetch_add(ms * 1000); }
    void advanceMicros(qint64 us) { _micros.fetch_add(us); }

private:
    std::atomic<qint64> _micros;
};
