#include "core/utils/date_picker_config.h"

#include "core/utils/clock.h"

#include <QHashFunctions>

using namespace std::chrono;

namespace {

constexpr qint64 kDayMicros = 86'400'000'000;
constexpr qint64 kMinuteMicros = 60'000'000;

// Floor division for possibly negative numerators.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QDateTime localMidnight(const QDate& date)
{
    // startOfDay also copes with zones whose clocks skip midnight itself.
    return date.startOfDay(Qt::LocalTime);
}

// Moves a local instant by a duration: whole days by the calendar, the rest as elapsed time.
QDateTime addCalendarDuration(const QDateTime& localMidnightTime, DatePickerConfig::Duration d)
{
    const qint64 us = d.count();
    const qint64 days = us / kDayMicros;
    const qint64 restMs = (us % kDayMicros) / 1000;
    return localMidnight(localMidnightTime.date().addDays(days)).addMSecs(restMs);
}

qint64 wholeMinutesBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 60'000; // truncated toward zero
}

} // namespace

DatePickerConfig::DatePickerConfig(Duration lookBack, Duration lookAhead, Duration step,
                                   std::optional<QDateTime> fixedRangeEnd)
    : _lookBack(lookBack), _lookAhead(lookAhead), _step(step), _fixedRangeEnd(std::move(fixedRangeEnd))
{
}

bool DatePickerConfig::isSubDaily() const
{
    return _step.count() < kDayMicros;
}

qint64 DatePickerConfig::stepDays() const
{
    const qint64 us = _step.count();
    return (us >= kDayMicros && us % kDayMicros == 0) ? us / kDayMicros : 0;
}

QDateTime DatePickerConfig::startFrom(const QDateTime& nowLocal) const
{
    return addCalendarDuration(localMidnight(nowLocal.date()), -_lookBack);
}

QDateTime DatePickerConfig::rangeStart(const Clock& clock) const
{
    return startFrom(clock.nowLocal());
}

QDateTime DatePickerConfig::rangeEnd(const Clock& clock) const
{
    if (_fixedRangeEnd)
        return *_fixedRangeEnd;
    const QDateTime now = clock.nowLocal();
    if (!isSubDaily())
        return addCalendarDuration(localMidnight(now.date()), _lookAhead);
    const qint64 stepMinutes = _step.count() / kMinuteMicros;
    if (stepMinutes <= 0)
        return now;
    const qint64 minutes = floorDiv(clock.nowMillis(), 60'000);
    return QDateTime::fromMSecsSinceEpoch(floorDiv(minutes, stepMinutes) * stepMinutes * 60'000, Qt::LocalTime);
}

int DatePickerConfig::slotCount(const Clock& clock) const
{
    const QDateTime start = rangeStart(clock);
    const QDateTime end = rangeEnd(clock).toLocalTime();
    if (end < start)
        return 0;
    if (const qint64 days = stepDays()) {
        // Every slot is a local midnight and the end's own day starts at or before the end.
        return static_cast<int>(start.date().daysTo(end.date()) / days + 1);
    }
    const qint64 stepMinutes = _step.count() / kMinuteMicros;
    if (stepMinutes <= 0)
        return 1;
    return static_cast<int>(wholeMinutesBetween(start, end) / stepMinutes + 1);
}

QDateTime DatePickerConfig::slotAt(const Clock& clock, int index) const
{
    const QDateTime start = rangeStart(clock);
    if (const qint64 days = stepDays())
        return localMidnight(start.date().addDays(days * index));
    return start.addMSecs(_step.count() / 1000 * index);
}

int DatePickerConfig::indexOfNearest(const Clock& clock, const QDateTime& dateTime) const
{
    const int count = slotCount(clock);
    if (count < 1)
        return 0;
    const QDateTime start = rangeStart(clock);
    double position = 0;
    if (const qint64 days = stepDays()) {
        // Whole calendar days plus the elapsed fraction of the time's own local day.
        const QDateTime local = dateTime.toLocalTime();
        const QDateTime dayStart = localMidnight(local.date());
        const qint64 dayMs = dayStart.msecsTo(localMidnight(local.date().addDays(1)));
        const double fraction = dayMs > 0 ? double(dayStart.msecsTo(local) / 60'000) / double(dayMs / 60'000) : 0.0;
        position = (double(start.date().daysTo(local.date())) + fraction) / double(days);
    } else {
        const qint64 stepMinutes = _step.count() / kMinuteMicros;
        if (stepMinutes <= 0)
            return 0;
        position = double(wholeMinutesBetween(start, dateTime)) / double(stepMinutes);
    }
    const double rounded = std::round(position); // halves away from zero
    if (rounded <= 0)
        return 0;
    if (rounded >= count - 1)
        return count - 1;
    return static_cast<int>(rounded);
}

DatePickerConfig DatePickerConfig::withRangeEnd(const QDateTime& end) const
{
    return DatePickerConfig(_lookBack, _lookAhead, _step, end);
}

bool operator==(const DatePickerConfig& a, const DatePickerConfig& b)
{
    if (a._lookBack != b._lookBack || a._lookAhead != b._lookAhead || a._step != b._step)
        return false;
    if (a._fixedRangeEnd.has_value() != b._fixedRangeEnd.has_value())
        return false;
    if (!a._fixedRangeEnd)
        return true;
    const QDateTime& x = *a._fixedRangeEnd;
    const QDateTime& y = *b._fixedRangeEnd;
    return x == y && (x.timeSpec() == Qt::UTC) == (y.timeSpec() == Qt::UTC);
}

size_t qHash(const DatePickerConfig& config, size_t seed) noexcept
{
    const auto& end = config.fixedRangeEnd();
    const qint64 endMs = end ? end->toMSecsSinceEpoch() : 0;
    const int endKind = end ? (end->timeSpec() == Qt::UTC ? 2 : 1) : 0;
    return qHashMulti(seed, config.lookBack().count(), config.lookAhead().count(), config.step().count(), endMs,
                      endKind);
}
