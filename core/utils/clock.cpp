#include "core/utils/clock.h"

#include <QTimeZone>

#include <chrono>

qint64 Clock::nowMillis() const
{
    const qint64 us = nowMicros();
    // Round toward minus infinity so instants before the epoch stay ordered.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

QDateTime Clock::nowUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMillis(), Qt::UTC);
}

QDateTime Clock::nowLocal() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMillis(), Qt::LocalTime);
}

qint64 SystemClock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const SystemClock& SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}
