// ISO 8601 times as the team backend writes and reads them, to the microsecond.
#include "core/utils/utc_time.h"

#include "tests/support/scoped_time_zone.h"

#include <gtest/gtest.h>

namespace {

// 2026-03-14T09:26:53Z
constexpr qint64 kBase = 1'773'480'413'000'000;

TEST(UtcTimeTest, WritesUtcWithMillisecondsAndMicrosecondsOnlyWhenSet)
{
    ScopedTimeZone kolkata(TestZones::kKolkata);
    struct Case {
        qint64 micros;
        const char* text;
    };
    const Case cases[] = {
        {kBase, "2026-03-14T09:26:53.000Z"},
        {kBase + 589'000, "2026-03-14T09:26:53.589Z"},
        {kBase + 589'793, "2026-03-14T09:26:53.589793Z"},
        {kBase + 1, "2026-03-14T09:26:53.000001Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UtcTime{c.micros}.toIsoString(), QString::fromLatin1(c.text));
        EXPECT_EQ(UtcTime::parseIso(QString::fromLatin1(c.text)), UtcTime{c.micros}) << c.text;
    }
}

TEST(UtcTimeTest, ReadsOffsetsAndTakesATimeWithoutOneAsUtc)
{
    ScopedTimeZone newYork(TestZones::kNewYork);
    struct Case {
        const char* text;
        std::optional<qint64> micros;
    };
    const Case cases[] = {
        {"2026-03-14T09:26:53.589793Z", kBase + 589'793},
        {"2026-03-14T09:26:53.589793", kBase + 589'793},
        {"2026-03-14 09:26:53.5", kBase + 500'000},
        {"2026-03-14t09:26:53z", kBase},
        {"2026-03-14T11:26:53+02:00", kBase},
        {"2026-03-14T04:56:53-0430", kBase},
        {"2026-03-14T10:26:53+01", kBase},
        {"2026-03-14T09:26:53.5897931234Z", kBase + 589'793},
        {"2026-03-14T09:26", kBase - 53'000'000},
        {"2026-03-14", kBase - (9 * 3600 + 26 * 60 + 53) * 1'000'000LL},
        {" 2026-03-14T09:26:53Z ", kBase},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-03-14T24:00:00Z", std::nullopt},
        {"2026-03-14T09:60:00Z", std::nullopt},
        {"2026-03-14Z", std::nullopt},
        {"14.03.2026", std::nullopt},
        {"", std::nullopt},
        {"1773480413", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<UtcTime> parsed = UtcTime::parseIso(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.micros.has_value()) << c.text;
        if (parsed && c.micros) {
            EXPECT_EQ(parsed->micros, *c.micros) << c.text;
        }
    }
}

} // namespace
