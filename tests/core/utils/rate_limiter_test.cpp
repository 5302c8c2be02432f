#include "core/utils/rate_limiter.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

TEST(RateLimiter, RunsAtMostOncePerInterval)
{
    struct Case {
        const char* name;
        qint64 startMicros;
        std::vector<qint64> callsUs; // offsets from the first call
        std::vector<qint64> runsUs;
    };
    constexpr qint64 t0 = 1'700'000'000'000'000;
    const Case cases[] = {
        {"burst", t0, {0, 40'000, 99'000, 100'000, 150'000}, {0, 100'000}},
        {"exactlyOneIntervalApart", t0, {0, 100'000, 200'000, 300'000}, {0, 100'000, 200'000, 300'000}},
        {"intervalCountsFromTheLastAcceptedRun", t0, {0, 60'000, 120'000, 180'000, 240'000}, {0, 120'000, 240'000}},
        // Times are whole milliseconds, rounded down: 0.5 ms and 100.1 ms read as 0 and 100.
        {"wholeMillisecondsOfTheClock", t0 + 500, {0, 99'600}, {0, 99'600}},
        {"justShortInWholeMilliseconds", t0 + 500, {0, 99'400}, {0}},
        // The first call runs even when the clock reads less than one interval after the epoch.
        {"firstCallNearTheEpoch", 50'000, {0, 99'000, 100'000}, {0, 100'000}},
        // The clock goes back 1 s: dropped until it is 100 ms past the last accepted run again.
        {"clockGoesBack", t0, {0, -1'000'000, -500'000, 50'000, 99'000, 100'000}, {0, 100'000}},
    };
    for (const auto& c : cases) {
        FakeClock clock(c.startMicros);
        RateLimiter limiter(100ms, clock);
        std::vector<qint64> runs;
        for (qint64 offset : c.callsUs) {
            clock.setMicros(c.startMicros + offset);
            limiter.run([&runs, offset] { runs.push_back(offset); });
        }
        EXPECT_EQ(runs, c.runsUs) << c.name;
    }
}

TEST(RateLimiter, DroppedCallIsNeverMadeLater)
{
    FakeClock clock;
    RateLimiter limiter(5000ms, clock);
    int runs = 0;
    limiter.run([&runs] { ++runs; });
    clock.advanceMillis(4999);
    limiter.run([&runs] { ++runs; });
    clock.advanceMillis(60'000);
    EXPECT_EQ(runs, 1);
    limiter.run([&runs] { ++runs; });
    EXPECT_EQ(runs, 2);
}
