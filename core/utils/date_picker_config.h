#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class Clock;

// Which dates or hours a data layer offers: a window back from today and a step. The date
// picker builds its slots from it and the availability probe steps back through it.
//
// Daily configurations (a step of whole days) lie on the local midnights of calendar days:
// the window and the steps count calendar days, so a daylight-saving change inside the window
// never moves a slot to 23:00 or 01:00. Sub-daily configurations step by elapsed time from the
// first slot, so every hourly slot is one real hour after the previous one.
//
// Every getter reads "now" from the clock on each call; nothing is cached.
class DatePickerConfig {
public:
    using Duration = std::chrono::microseconds;

    DatePickerConfig(Duration lookBack, Duration lookAhead, Duration step,
                     std::optional<QDateTime> fixedRangeEnd = std::nullopt);

    Duration lookBack() const { return _lookBack; }
    Duration lookAhead() const { return _lookAhead; }
    Duration step() const { return _step; }
    const std::optional<QDateTime>& fixedRangeEnd() const { return _fixedRangeEnd; }

    // The step is shorter than one day.
    bool isSubDaily() const;

    // Today's local midnight moved back by lookBack.
    QDateTime rangeStart(const Clock& clock) const;
    // The fixed end when set; else today's local midnight plus lookAhead (daily) or the
    // start of the current step on the epoch's grid (sub-daily).
    QDateTime rangeEnd(const Clock& clock) const;
    // Slots from rangeStart up to and including rangeEnd; 0 when the end lies before the start.
    int slotCount(const Clock& clock) const;
    QDateTime slotAt(const Clock& clock, int index) const;
    // The slot nearest to `dateTime` (halves away from zero), clamped to the slots; 0 when there
    // are none.
    int indexOfNearest(const Clock& clock, const QDateTime& dateTime) const;

    DatePickerConfig withRangeEnd(const QDateTime& end) const;

    friend bool operator==(const DatePickerConfig& a, const DatePickerConfig& b);
    friend bool operator!=(const DatePickerConfig& a, const DatePickerConfig& b) { return !(a == b); }

private:
    // Whole days of the step, or 0 when it is not a whole number of days.
    qint64 stepDays() const;
    QDateTime startFrom(const QDateTime& nowLocal) const;

    Duration _lookBack;
    Duration _lookAhead;
    Duration _step;
    std::optional<QDateTime> _fixedRangeEnd;
};

size_t qHash(const DatePickerConfig& config, size_t seed = 0) noexcept;
