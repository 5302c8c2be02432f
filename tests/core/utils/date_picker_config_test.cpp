#include "core/utils/date_picker_config.h"

#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono;
using namespace TestZones;

namespace {

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// The two configurations the data layers use: daily over 14 days, hourly over two days.
const DatePickerConfig kDaily(hours(24 * 14), microseconds(0), hours(24));
const DatePickerConfig kHourly(hours(48), microseconds(0), hours(1));

} // namespace

// Daily slots are the local midnights of calendar days, also when summer time begins or ends
// inside the window (counting the window as elapsed time would put them at 23:00 or 01:00).
TEST(DatePickerConfig, DailySlotsAreLocalMidnightsOfCalendarDays)
{
    struct Case {
        const char* name;
        const char* tz;
        QDate today;
        QDate firstDay;
    };
    const Case cases[] = {
        {"noSummerTime", kUtc, QDate(2026, 3, 10), QDate(2026, 2, 24)},
        {"springForwardInWindow", kNewYork, QDate(2026, 3, 10), QDate(2026, 2, 24)},
        {"fallBackInWindow", kNewYork, QDate(2026, 11, 2), QDate(2026, 10, 19)},
        {"fallBackInWindowEurope", kBerlin, QDate(2026, 10, 30), QDate(2026, 10, 16)},
        {"halfHourOffset", kKolkata, QDate(2026, 3, 10), QDate(2026, 2, 24)},
    };
    const DatePickerConfig& config = kDaily;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone zone(c.tz);
        FakeClock clock;
        clock.set(QDateTime(c.today, QTime(15, 20), Qt::LocalTime));

        EXPECT_EQ(config.rangeStart(clock), QDateTime(c.firstDay, QTime(0, 0), Qt::LocalTime));
        EXPECT_EQ(config.rangeEnd(clock), QDateTime(c.today, QTime(0, 0), Qt::LocalTime));
        ASSERT_EQ(config.slotCount(clock), 15);
        for (int i = 0; i < 15; ++i) {
            const QDateTime slot = config.slotAt(clock, i).toLocalTime();
            EXPECT_EQ(slot.date(), c.firstDay.addDays(i)) << i;
            EXPECT_EQ(slot.time(), QTime(0, 0)) << i;
        }
    }
}

TEST(DatePickerConfig, DailyNearestSlot)
{
    struct Case {
        const char* name;
        const char* tz;
        QDateTime time;
        int index;
    };
    // Today is 10 March 2026, 15:20; the slots are 24 Feb (0) to 10 Mar (14).
    const Case cases[] = {
        {"13h31mAfterStartRoundsUp", kUtc, local(2026, 2, 24, 13, 31), 1},
        {"justBeforeHalfDayRoundsDown", kUtc, local(2026, 2, 24, 11, 59), 0},
        {"exactHalfDayRoundsAwayFromZero", kUtc, local(2026, 3, 1, 12, 0), 6},
        {"beforeStart", kUtc, local(2026, 2, 20, 9, 0), 0},
        {"afterEnd", kUtc, local(2026, 3, 12, 9, 0), 14},
        {"lastSlot", kUtc, local(2026, 3, 10, 11, 59), 14},
        {"slotItself", kNewYork, local(2026, 3, 9, 0, 0), 13},
        // 8 March has 23 hours in New York: its half lies at 12:30 summer time.
        {"shortDayFirstHalf", kNewYork, local(2026, 3, 8, 12, 29), 12},
        {"shortDaySecondHalf", kNewYork, local(2026, 3, 8, 12, 31), 13},
        {"utcInstantInLocalDay", kNewYork, QDateTime(QDate(2026, 3, 5), QTime(4, 0), Qt::UTC), 9}, // 23:00 on 4 Mar
    };
    const DatePickerConfig& config = kDaily;
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.tz);
        FakeClock clock;
        clock.set(local(2026, 3, 10, 15, 20));
        EXPECT_EQ(config.indexOfNearest(clock, c.time), c.index) << c.name;
    }
}

TEST(DatePickerConfig, HourlySlotsStepByElapsedHours)
{
    struct Case {
        const char* name;
        const char* tz;
        QDateTime now;
        QDateTime start;
        QDateTime end;
        int slotCount;
    };
    const Case cases[] = {
        // 48 + 10 hours, plus one.
        {"wholeHourOffset", kUtc, local(2026, 3, 10, 10, 37), local(2026, 3, 8), local(2026, 3, 10, 10, 0), 59},
        // The epoch's hour grid is not a local full hour at +05:30.
        {"halfHourOffset", kKolkata, local(2026, 3, 10, 10, 37), local(2026, 3, 8), local(2026, 3, 10, 10, 30), 59},
        {"halfHourOffsetBeforeHalf", kKolkata, local(2026, 3, 10, 10, 20), local(2026, 3, 8), local(2026, 3, 10, 9, 30),
         58},
        // 8 March lasts 23 hours: 24 + 23 + 10 elapsed hours, plus one.
        {"springForward", kNewYork, local(2026, 3, 9, 10, 37), local(2026, 3, 7), local(2026, 3, 9, 10, 0), 58},
        // 1 November lasts 25 hours.
        {"fallBack", kNewYork, local(2026, 11, 2, 10, 37), local(2026, 10, 31), local(2026, 11, 2, 10, 0), 60},
    };
    const DatePickerConfig& config = kHourly;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone zone(c.tz);
        FakeClock clock;
        clock.set(c.now);
        EXPECT_EQ(config.rangeStart(clock), c.start);
        EXPECT_EQ(config.rangeEnd(clock), c.end);
        ASSERT_EQ(config.slotCount(clock), c.slotCount);
        EXPECT_EQ(config.slotAt(clock, 0), c.start);
        // The last slot is the last one not after the end (at +05:30 the end is on the half hour).
        EXPECT_LE(config.slotAt(clock, c.slotCount - 1), c.end);
        EXPECT_GT(config.slotAt(clock, c.slotCount), c.end);
        for (int i = 1; i < c.slotCount; ++i)
            EXPECT_EQ(config.slotAt(clock, i - 1).secsTo(config.slotAt(clock, i)), 3600) << i;
    }
}

TEST(DatePickerConfig, HourlySlotsAcrossSpringForwardSkipTheMissingHour)
{
    ScopedTimeZone zone(kNewYork);
    FakeClock clock;
    clock.set(local(2026, 3, 9, 10, 37));
    const DatePickerConfig& config = kHourly;
    // 02:00 on 8 March does not exist: 01:00 standard time is followed by 03:00 summer time.
    EXPECT_EQ(config.slotAt(clock, 25).toLocalTime().time(), QTime(1, 0));
    EXPECT_EQ(config.slotAt(clock, 26).toLocalTime().time(), QTime(3, 0));
    EXPECT_EQ(config.indexOfNearest(clock, local(2026, 3, 8, 3, 29)), 26);
    EXPECT_EQ(config.indexOfNearest(clock, local(2026, 3, 8, 3, 30)), 27);
}

TEST(DatePickerConfig, FixedRangeEnd)
{
    ScopedTimeZone zone(kNewYork);
    FakeClock clock;
    clock.set(local(2026, 3, 10, 15, 20));
    const DatePickerConfig& daily = kDaily;

    const DatePickerConfig threeDaysAgo = daily.withRangeEnd(local(2026, 3, 7));
    EXPECT_EQ(threeDaysAgo.rangeEnd(clock), local(2026, 3, 7));
    EXPECT_EQ(threeDaysAgo.slotCount(clock), daily.slotCount(clock) - 3);
    EXPECT_EQ(threeDaysAgo.indexOfNearest(clock, local(2026, 3, 10)), 11);
    EXPECT_EQ(threeDaysAgo.lookBack(), daily.lookBack());
    EXPECT_EQ(threeDaysAgo.step(), daily.step());

    // An end before the first slot leaves no slots; nothing breaks.
    const DatePickerConfig empty = daily.withRangeEnd(local(2026, 2, 1));
    EXPECT_EQ(empty.slotCount(clock), 0);
    EXPECT_EQ(empty.indexOfNearest(clock, local(2026, 3, 1)), 0);

    const DatePickerConfig hourly = kHourly.withRangeEnd(local(2026, 3, 9, 23, 0));
    EXPECT_EQ(hourly.slotCount(clock), 23 + 23 + 1); // from 8 March 00:00, a 23-hour day
}

TEST(DatePickerConfig, EqualityAndHashCoverAllFourFields)
{
    const QDateTime end = QDateTime(QDate(2026, 3, 7), QTime(0, 0), Qt::UTC);
    const DatePickerConfig a(hours(48), microseconds(0), hours(1));
    const DatePickerConfig b(hours(48), microseconds(0), hours(1));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.withRangeEnd(end), b.withRangeEnd(end));
    EXPECT_EQ(qHash(a.withRangeEnd(end)), qHash(b.withRangeEnd(end)));

    EXPECT_NE(a, a.withRangeEnd(end));
    EXPECT_NE(a.withRangeEnd(end), a.withRangeEnd(end.addSecs(3600)));
    // The same instant, once as UTC and once as local time, differs in its UTC flag.
    EXPECT_NE(a.withRangeEnd(end), a.withRangeEnd(end.toLocalTime()));
    EXPECT_NE(a, DatePickerConfig(hours(48), hours(1), hours(1)));
    EXPECT_NE(a, DatePickerConfig(hours(24), microseconds(0), hours(1)));
    EXPECT_NE(a, DatePickerConfig(hours(48), microseconds(0), hours(24)));
}
