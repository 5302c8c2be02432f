/*
 * Pins down the layer catalogue, its product ids and the date slots offered for each layer. The
 * catalogue tests compare lookups with fixed tables. The slot tests set a time zone and a fake
 * clock first, then ask a DatePickerConfig for its range, slot count, slots and nearest index,
 * since all of these depend on both. Daily slots follow calendar days and hourly slots follow
 * elapsed hours, which is why days of 23 and 25 hours appear throughout.
 */
#include "core/utils/constants.h"

#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono;

namespace {

// POSIX rule strings: no tz database needed.
constexpr const char* kUtc = "UTC0";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";      // 2026: summer time 8 Mar to 1 Nov
// The minus sign means east of UTC, here UTC+1. Week 5 stands for the last Sunday of the month,
// and /3 moves the autumn change to 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";   // 2026: summer time 29 Mar to 25 Oct
constexpr const char* kKolkata = "IST-5:30";

// Gives a wall-clock time in the process's local zone, not a fixed instant. The case tables build
// such values before the zone of the case is set, so they count on the same date and hour being
// read in that zone later.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Names come back in catalogue order. An unknown data type gives an empty list, so a renamed type
// fails the comparison.
QStringList instrumentsOf(const QString& dataType)
{
    for (const auto& type : AppConstants::dataLayers()) {
        if (type.name == dataType) {
            QStringList names;
            for (const auto& instrument : type.instruments)
                names.append(instrument.name);
            return names;
        }
    }
    return {};
}

} // namespace

// Whole lists are compared, so adding, removing or reordering an entry fails here and the expected
// list has to change with the catalogue.
TEST(AppConstants, CatalogueOrderOfDataTypesAndInstruments)
{
    QStringList types;
    for (const auto& type : AppConstants::dataLayers())
        types.append(type.name);
    EXPECT_EQ(types, (QStringList{"Productivity", "Chl", "True", "SST", "Currents", "Dive Visibility",
                                  "Sea Surface Height", "Mixed Layer Depth", "SSS", "Dissolved Oxygen"}));
    EXPECT_EQ(instrumentsOf("Chl"), (QStringList{"PACE", "MODIS-T", "MODIS-A", "SNPP", "NOAA20", "NOAA21",
                                                 "ACRI-ST Composite", "Smoothed"}));
    EXPECT_EQ(instrumentsOf("True"), (QStringList{"MODIS-T", "MODIS-A", "NOAA20", "SNPP"}));
    EXPECT_EQ(instrumentsOf("SST"),
              (QStringList{"GOES-EAST", "GOES-WEST", "AVHRR-B", "AVHRR-C", "MODIS-A Night", "MODIS-T Night",
                           "SNPP Night", "MODIS-A Day", "MODIS-T Day", "SNPP Day", "NASA/JPL Composite", "Smoothed"}));
    EXPECT_EQ(instrumentsOf("Productivity"),
              (QStringList{"Aggregation", "bluefinAtlantic", "bluefinPacific", "bluefinSouthern", "sailfish", "bigeye",
                           "marlinBlue", "marlinBlack", "mahi", "marlinStriped", "marlinWhite", "swordfish", "wahoo",
                           "yellowfin"}));
    EXPECT_EQ(AppConstants::productivityInstruments(), instrumentsOf("Productivity"));
}

TEST(AppConstants, ProductIds)
{
    struct Case {
        const char* dataType;
        const char* instrument;
        std::optional<QString> productId;
    };
    // The pair decides, not the instrument alone: "Smoothed" is one product under Chl and another
    // under SST. Names match exactly, including case, so "Wahoo" finds nothing where "wahoo" does,
    // and neither does an instrument listed only under another data type.
    const Case cases[] = {
        {"Productivity", "Aggregation", "pelagic_predator_aggregation"},
        {"Productivity", "wahoo", "productivity_wahoo"},
        {"Productivity", "bluefinAtlantic", "productivity_bluefinAtlantic"},
        {"Chl", "NOAA20", "VIIRS_NOAA20_Chlorophyll_a"},
        {"Chl", "Smoothed", "Smoothed_Chlorophyll"},
        {"SST", "Smoothed", "MUR_L4_Smoothed"},
        {"SST", "GOES-WEST", "GOES18_Hourly_SST"},
        {"True", "SNPP", "VIIRS_SNPP_CorrectedReflectance_TrueColor"},
        {"Currents", "RTOFS", "rtofs_ocean_currents_speed"},
        {"Dive Visibility", "Vorquellan Analysis", "secchi_depth"},
        {"Sea Surface Height", "DUACS", "sea_surface_height"},
        {"Mixed Layer Depth", "NEMO", "ocean_mixed_layer"},
        {"SSS", "RTOFS", "rtofs_sea_surface_salinity"},
        {"Dissolved Oxygen", "NEMO-PISCES", "dissolved_oxygen"},
        {"True", "PACE", std::nullopt},
        {"Productivity", "Wahoo", std::nullopt},
        {"Wind", "NEMO", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppConstants::productId(c.dataType, c.instrument), c.productId) << c.dataType << " / " << c.instrument;
}

TEST(AppConstants, DateConfigPerLayer)
{
    // The first argument is how far back the range reaches and the last is the step: 48 hours by
    // the hour here, 14 days by the day below.
    const DatePickerConfig hourly(hours(48), microseconds(0), hours(1));
    const DatePickerConfig daily(hours(14 * 24), microseconds(0), hours(24));
    struct Case {
        const char* dataType;
        std::optional<QString> instrument;
        bool geostationary;
    };
    const Case cases[] = {
        {"SST", "GOES-WEST", true},
        {"SST", "GOES-EAST", true},
        {"Chl", "GOES-EAST", true}, // the instrument decides, whatever the data type
        {"SST", "NASA/JPL Composite", false},
        {"Productivity", "wahoo", false},
        {"Wind", std::nullopt, false},
        {"SST", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Anything but the two GOES instruments gets the daily config, including an unknown data
        // type or a missing instrument, so a caller always receives a usable config.
        const DatePickerConfig& config = AppConstants::dateConfigFor(c.dataType, c.instrument);
        EXPECT_EQ(config, c.geostationary ? hourly : daily) << c.dataType << " / " << c.instrument.value_or("-").toStdString();
        EXPECT_EQ(config.isSubDaily(), c.geostationary) << c.dataType;
    }
}

TEST(AppConstants, GeostationaryCoverage)
{
    struct Case {
        const char* instrument;
        double longitude;
        double latitude;
        bool inRange;
    };
    // A NaN coordinate is out of range for a GOES instrument. For other instruments the answer is
    // true wherever the point lies, even with both coordinates NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cut-off lies between 6,672 and 6,783 km, the same to the north and south. The GOES-WEST
    // case at -75.2 fails on longitude: about 60 degrees away both east and north makes roughly
    // 8,390 km.
    const Case cases[] = {
        {"GOES-EAST", -75.2, 60.0, true},   // 6,672 km from the sub-satellite point
        {"GOES-EAST", -75.2, 61.0, false},  // 6,783 km
        {"GOES-EAST", -75.2, -60.0, true},
        {"GOES-EAST", -75.2, 0.0, true},
        {"GOES-WEST", -135.0, 60.0, true},
        {"GOES-WEST", -75.2, 60.0, false},  // GOES-WEST sits at -135°
        {"GOES-WEST", -135.0, 61.0, false},
        {"GOES-EAST", nan, 0.0, false},
        {"GOES-WEST", -135.0, nan, false},
        {"MODIS-A Day", 10.0, 80.0, true},
        {"MODIS-A Day", nan, nan, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppConstants::isInGoesRange(c.instrument, c.longitude, c.latitude), c.inRange)
            << c.instrument << " " << c.longitude << " " << c.latitude;
}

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
    // Fourteen days back plus today makes 15 slots: from 10 March that is 24 February as slot 0
    // and 10 March as slot 14.
    const DatePickerConfig& config = AppConstants::dailyDateConfig();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The zone has to be set before the clock, because the local 15:20 below is turned into an
        // instant under the zone in force.
        ScopedTimeZone zone(c.tz);
        FakeClock clock;
        clock.set(QDateTime(c.today, QTime(15, 20), Qt::LocalTime));

        EXPECT_EQ(config.rangeStart(clock), QDateTime(c.firstDay, QTime(0, 0), Qt::LocalTime));
        EXPECT_EQ(config.rangeEnd(clock), QDateTime(c.today, QTime(0, 0), Qt::LocalTime));
        ASSERT_EQ(config.slotCount(clock), 15);
        for (int i = 0; i < 15; ++i) {
            // Converted to local time first, so that date and hour are read in the zone of the
            // case. A slot one hour off would show as 23:00 on the day before or as 01:00.
            const QDateTime slot = config.slotAt(clock, i).toLocalTime();
            EXPECT_EQ(slot.date(), c.firstDay.addDays(i)) << i;
            EXPECT_EQ(slot.time(), QTime(0, 0)) << i;
        }
    }
}

// A time goes to the closer of the two midnights around it, and an exact half goes to the later
// one: noon on 1 March, which is slot 5, gives 6. Times outside the range are held to its ends, so
// 20 February gives 0 and 12 March gives 14.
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
    const DatePickerConfig& config = AppConstants::dailyDateConfig();
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.tz);
        FakeClock clock;
        clock.set(local(2026, 3, 10, 15, 20));
        // The half is measured in elapsed time between the two midnights. On the 23-hour day that
        // is 11.5 hours, so 12:29 stays at slot 12 and 12:31 moves on to 13.
        EXPECT_EQ(config.indexOfNearest(clock, c.time), c.index) << c.name;
    }
}

// The range starts at the local midnight two calendar days before today and ends at the last full
// UTC hour. In Kolkata 10:37 is 05:07 UTC, cut to 05:00, which is 10:30 local. At 10:20 it is
// 04:50 UTC, cut to 04:00, so the end falls back to 09:30.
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
        {"halfHourOffsetBeforeHalf", kKolkata, local(2026, 3, 10, 10, 20), local(2026, 3, 8), local(2026, 3, 10, 9, 30), 58},
        // 8 March lasts 23 hours: 24 + 23 + 10 elapsed hours, plus one.
        {"springForward", kNewYork, local(2026, 3, 9, 10, 37), local(2026, 3, 7), local(2026, 3, 9, 10, 0), 58},
        // 1 November lasts 25 hours.
        {"fallBack", kNewYork, local(2026, 11, 2, 10, 37), local(2026, 10, 31), local(2026, 11, 2, 10, 0), 60},
    };
    const DatePickerConfig& config = AppConstants::geostationaryDateConfig();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone zone(c.tz);
        FakeClock clock;
        clock.set(c.now);
        EXPECT_EQ(config.rangeStart(clock), c.start);
        EXPECT_EQ(config.rangeEnd(clock), c.end);
        // The count is the number of whole hours from start to end, plus one. With an end at 10:30
        // there are 58.5 hours, so 58 + 1 = 59 slots and the last one is at 10:00.
        ASSERT_EQ(config.slotCount(clock), c.slotCount);
        EXPECT_EQ(config.slotAt(clock, 0), c.start);
        // The last slot is the last one not after the end (at +05:30 the end is on the half hour).
        EXPECT_LE(config.slotAt(clock, c.slotCount - 1), c.end);
        // slotAt is asked for one index past the last slot and goes on stepping instead of
        // stopping at the end, so callers have to keep to slotCount themselves.
        EXPECT_GT(config.slotAt(clock, c.slotCount), c.end);
        // secsTo measures between instants, so the step stays 3600 seconds even where the local
        // clock jumps.
        for (int i = 1; i < c.slotCount; ++i)
            EXPECT_EQ(config.slotAt(clock, i - 1).secsTo(config.slotAt(clock, i)), 3600) << i;
    }
}

TEST(DatePickerConfig, HourlySlotsAcrossSpringForwardSkipTheMissingHour)
{
    ScopedTimeZone zone(kNewYork);
    FakeClock clock;
    clock.set(local(2026, 3, 9, 10, 37));
    // Slot 0 is 7 March 00:00 and slot 24 is 8 March 00:00, which puts slot 25 at 01:00, the last
    // hour before the jump.
    const DatePickerConfig& config = AppConstants::geostationaryDateConfig();
    // 02:00 on 8 March does not exist: 01:00 standard time is followed by 03:00 summer time.
    EXPECT_EQ(config.slotAt(clock, 25).toLocalTime().time(), QTime(1, 0));
    EXPECT_EQ(config.slotAt(clock, 26).toLocalTime().time(), QTime(3, 0));
    // Slot 26 is 03:00 summer time, so 03:29 is still closest to it, while 03:30 is an exact half
    // and goes up to 27.
    EXPECT_EQ(config.indexOfNearest(clock, local(2026, 3, 8, 3, 29)), 26);
    EXPECT_EQ(config.indexOfNearest(clock, local(2026, 3, 8, 3, 30)), 27);
}

TEST(DatePickerConfig, FixedRangeEnd)
{
    ScopedTimeZone zone(kNewYork);
    FakeClock clock;
    clock.set(local(2026, 3, 10, 15, 20));
    const DatePickerConfig& daily = AppConstants::dailyDateConfig();

    // withRangeEnd returns a new config and leaves daily as it was, so the comparisons below can
    // still use it.
    const DatePickerConfig threeDaysAgo = daily.withRangeEnd(local(2026, 3, 7));
    EXPECT_EQ(threeDaysAgo.rangeEnd(clock), local(2026, 3, 7));
    // Only the end moves. The start still comes from the clock, 24 February, leaving 15 - 3 = 12
    // slots up to 7 March.
    EXPECT_EQ(threeDaysAgo.slotCount(clock), daily.slotCount(clock) - 3);
    // 10 March lies past the fixed end, so it is held to the last slot, 11.
    EXPECT_EQ(threeDaysAgo.indexOfNearest(clock, local(2026, 3, 10)), 11);
    EXPECT_EQ(threeDaysAgo.lookBack(), daily.lookBack());
    EXPECT_EQ(threeDaysAgo.step(), daily.step());

    // An end before the first slot leaves no slots; nothing breaks.
    const DatePickerConfig empty = daily.withRangeEnd(local(2026, 2, 1));
    EXPECT_EQ(empty.slotCount(clock), 0);
    // Index 0 is returned although no slot 0 exists, so check slotCount before using the index.
    EXPECT_EQ(empty.indexOfNearest(clock, local(2026, 3, 1)), 0);

    const DatePickerConfig hourly = AppConstants::geostationaryDateConfig().withRangeEnd(local(2026, 3, 9, 23, 0));
    // 8 March has 23 hours, and 9 March adds 23 more up to 23:00. One more for the starting slot
    // gives 47.
    EXPECT_EQ(hourly.slotCount(clock), 23 + 23 + 1); // from 8 March 00:00, a 23-hour day
}

// Equal configs must have equal hashes or hashed containers would lose them. Unequal configs are
// not compared by hash, since collisions are allowed. Equality is stricter than that of QDateTime,
// which treats the same instant in UTC and in local time as equal.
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
    // Each of these three differs from a in a single field, so leaving any one of them out of the
    // comparison fails a line here.
    EXPECT_NE(a, DatePickerConfig(hours(48), hours(1), hours(1)));
    EXPECT_NE(a, DatePickerConfig(hours(24), microseconds(0), hours(1)));
    EXPECT_NE(a, DatePickerConfig(hours(48), microseconds(0), hours(24)));
}
