#pragma once

#include "core/utils/clock.h"

#include <QDateTime>

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 micros = 1'700'000'000'000'000) : _micros(micros) {}

    qint64 nowMicros() const override { return _micros; }

    void setMicros(qint64 micros) { _micros = micros; }
    void set(const QDateTime& instant) { _micros = instant.toMSecsSinceEpoch() * 1000; }
    void advanceMillis(qint64 ms) { _micros += ms * 1000; }
    void advanceMicros(qint64 us) { _micros += us; }

private:
    qint64 _micros;
};
