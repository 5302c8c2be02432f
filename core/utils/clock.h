#pragma once

#include <QDateTime>
#include <QtGlobal>

// The one source of "now" for the application. Services take a Clock by reference
// so that tests can drive time by hand (see tests/support/fake_clock.h).
class Clock {
public:
    virtual ~Clock() = default;

    // Microseconds since 1970-01-01 00:00 UTC.
    virtual qint64 nowMicros() const = 0;

    qint64 nowMillis() const;
    QDateTime nowUtc() const;
    // The same instant in the system's local time zone.
    QDateTime nowLocal() const;
};

// Wall-clock time of the machine.
class SystemClock final : public Clock {
public:
    qint64 nowMicros() const override;

    // A process-wide instance for the composition root; services still take it by reference.
    static const SystemClock& instance();
};
