// Review prompts: launches are counted; a prompt is requested only from the third launch, 14
// whole days after the last one and when the millisecond roll falls below the probability; the
// desktop facility is never available, so nothing is stored and the next call may try again.
#include "core/data/services/review/review_prompter.h"

#include "core/data/services/review/desktop_in_app_review.h"
#include "core/data/services/review/review_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "tests/core/utils/telemetry/recorded_spans.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/task_results.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Times in this test are in microseconds: 3'600 seconds times 1'000'000.
constexpr qint64 kHour = 3'600'000'000LL;
constexpr qint64 kDay = 24 * kHour;

// Gives a fixed answer about availability and counts both calls, so a test can tell a call stopped
// before the availability check from one stopped by it.
class FakeInAppReview final : public InAppReview {
public:
    explicit FakeInAppReview(bool available) : available(available) {}
    QCoro::Task<bool> isAvailable() override
    {
        ++availabilityChecks;
        co_return available;
    }
    QCoro::Task<> requestReview() override
    {
        ++requests;
        co_return;
    }

    bool available;
    int availabilityChecks = 0;
    int requests = 0;
};

// A clock reading whose milliseconds end in `roll` (0..99).
qint64 withRoll(qint64 micros, int roll)
{
    const qint64 ms = micros / 1000;
    // Replaces the last two millisecond digits and adds 456 microseconds. With roll 9,
    // 1'717'243'200'000'000 becomes 1'717'243'200'009'456; the odd microseconds would show up a
    // roll taken from the wrong digits.
    return (ms - ms % 100 + roll) * 1000 + 456;
}

// Everything one prompter needs, with a fresh store and clock. The member order matters: members
// are built in the order they are declared, and the prompter takes the store, clock, timers and
// review made before it.
struct Prompting {
    explicit Prompting(bool available = true) : review(std::make_shared<FakeInAppReview>(available)) {}

    // Runs one call to its end, moving the fake timers past the 2-second wait.
    void request(const QString& source, double probability)
    {
        // The values are passed as parameters and not captured, since a coroutine keeps copies of
        // its parameters while the captures would die with this temporary lambda. It returns true
        // so that there is a result to wait for.
        auto done = startTask([](std::shared_ptr<ReviewPrompter> p, QString s, double q) -> QCoro::Task<bool> {
            co_await p->requestIfEligible(s, q);
            co_return true;
        }(prompter, source, probability));
        // A call stopped by a check can be finished already, without a timer. One still running
        // must be in its wait, with exactly 2000 ms to go.
        if (!done->has_value()) {
            EXPECT_EQ(timers.nextDueIn(), 2000);
            timers.advance(2000);
        }
        // A failed assertion here leaves only this function; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    }

    RecordedTelemetry telemetry;
    // Takes the address of the telemetry clock, so the timers and the spans work from one time.
    FakeTimerSource timers{&telemetry.clock};
    MemoryPreferenceStore store;
    std::shared_ptr<FakeInAppReview> review;
    std::shared_ptr<ReviewPrompter> prompter = ReviewPrompter::create(store, telemetry.clock, timers, review);
};

TEST(ReviewPrompter, AsksOnlyWhenEveryCheckPasses)
{
    struct Case {
        const char* name;
        // Empty leaves the counter out of the store, as before the first recorded launch.
        std::optional<qint64> sessions;
        std::optional<qint64> lastAgo; // microseconds before now; negative: in the future
        double probability = 1.0;
        int roll = 0;
        bool prompted;
        const char* lastText = nullptr; // stored as it is instead of lastAgo
    };
    // The probability becomes a whole threshold from 0 to 100 that the roll must stay below. In
    // floating point 0.29 * 100 is slightly less than 29 and is cut to 28, so roll 27 passes and
    // 28 fails. Days are cut too: 13 days 23 hours count as 13. The clock stands at 1 June, so the
    // text of 25 May is 7 days old and that of 14 May 18 days. Text that can't be read counts as
    // no earlier request, but a time in the future blocks the prompt.
    const Case cases[] = {
        {"firstLaunchesNever", std::nullopt, std::nullopt, 1.0, 0, false},
        {"secondLaunch", 2, std::nullopt, 1.0, 0, false},
        {"thirdLaunch", 3, std::nullopt, 1.0, 0, true},
        {"13Days23Hours", 9, 13 * kDay + 23 * kHour, 1.0, 0, false},
        {"exactly14Days", 9, 14 * kDay, 1.0, 0, true},
        {"inTheFuture", 9, -kHour, 1.0, 0, false},
        {"unparsableCountsAsNone", 9, std::nullopt, 1.0, 0, true, "last tuesday"},
        {"utcTextTooRecent", 9, std::nullopt, 1.0, 0, false, "2024-05-25T12:00:00Z"},
        {"utcText18DaysAgo", 9, std::nullopt, 1.0, 0, true, "2024-05-14T12:00:00Z"},
        {"tenthPasses09", 3, std::nullopt, 0.1, 9, true},
        {"tenthFails10", 3, std::nullopt, 0.1, 10, false},
        {"point29Threshold28Passes27", 3, std::nullopt, 0.29, 27, true},
        {"point29Threshold28Fails28", 3, std::nullopt, 0.29, 28, false},
        {"oneAlwaysPasses99", 3, std::nullopt, 1.0, 99, true},
        {"zeroNever", 3, std::nullopt, 0.0, 0, false},
    };
    for (const Case& c : cases) {
        // A new set for each case, so no stored time, span or count carries over to the next one.
        Prompting p;
        // 2024-06-01 12:00 UTC with the case's roll.
        p.telemetry.clock.setMicros(withRoll(1'717'243'200'000'000, c.roll));
        if (c.sessions)
            p.store.setInt(ReviewPrompter::kSessionCountKey, *c.sessions);
        // Stays empty when the case has no earlier request; the key is then not written at all,
        // and the check at the end expects it to be still missing.
        QString last;
        if (c.lastText)
            last = QString::fromLatin1(c.lastText);
        else if (c.lastAgo)
            last = ReviewPrompter::formatLastRequest(p.telemetry.clock.nowMicros() - *c.lastAgo);
        if (!last.isEmpty())
            p.store.setString(ReviewPrompter::kLastRequestKey, last);

        p.request(QStringLiteral("delete_points"), c.probability);

        EXPECT_EQ(p.review->requests, c.prompted ? 1 : 0) << c.name;
        const std::vector<SpanRecord> spans = p.telemetry.spans();
        // An assertion and not an expectation, because the lines below read spans[0], which must
        // exist.
        ASSERT_EQ(spans.size(), c.prompted ? 1u : 0u) << c.name;
        if (c.prompted) {
            EXPECT_EQ(spans[0].name, "review_prompted") << c.name;
            EXPECT_EQ(p.telemetry.eventAttributes(spans[0]),
                      (std::vector<TelemetryAttribute>{{"review.source", QStringLiteral("delete_points")},
                                                       {"review.probability", c.probability}}))
                << c.name;
            // Stored after the 2-second wait.
            EXPECT_EQ(p.store.getString(ReviewPrompter::kLastRequestKey),
                      ReviewPrompter::formatLastRequest(p.telemetry.clock.nowMicros()))
                << c.name;
        } else {
            // A refused prompt must leave the stored text exactly as it was, or a refusal would
            // restart the 14 days. A missing key reads as an empty string here and equals the
            // empty `last`.
            EXPECT_EQ(p.store.getString(ReviewPrompter::kLastRequestKey).value_or(QString()), last) << c.name;
        }
    }
}

TEST(ReviewPrompter, UnavailablePromptStoresNothingSoTheNextCallTriesAgain)
{
    Prompting p(false);
    p.store.setInt(ReviewPrompter::kSessionCountKey, 5);
    // Five launches, no earlier request and probability 1 pass every other check, so availability
    // alone stops both calls.
    p.request(QStringLiteral("clear_track"), 1.0);
    p.request(QStringLiteral("delete_routes"), 1.0);
    // Two checks show that the second call got as far as the first and was not held back by a time
    // stored in between.
    EXPECT_EQ(p.review->availabilityChecks, 2);
    EXPECT_EQ(p.review->requests, 0);
    EXPECT_FALSE(p.store.contains(ReviewPrompter::kLastRequestKey));
    EXPECT_TRUE(p.telemetry.spans().empty());

    // The desktop's own facility is never available.
    DesktopInAppReview desktop;
    // An empty result would mean the task did not finish, which is different from the answer
    // false.
    const std::optional<bool> available = finishTask(desktop.isAvailable());
    ASSERT_TRUE(available.has_value());
    EXPECT_FALSE(*available);
}

TEST(ReviewPrompter, LaunchesAreCountedThroughTheStaticEntryPoints)
{
    Prompting p;
    // The count below is 3 and not 4, which shows that this call was not kept and added later.
    ReviewService::recordSession(); // no backend yet: nothing
    // The static functions share one backend, so it has to be taken out again before the test
    // ends.
    ReviewService::install(p.prompter);
    for (int i = 0; i < 3; ++i)
        ReviewService::recordSession();
    EXPECT_EQ(p.store.getInt(ReviewPrompter::kSessionCountKey), 3);

    // From the third launch a call through the facade goes ahead without the caller waiting.
    p.telemetry.clock.setMicros(withRoll(p.telemetry.clock.nowMicros(), 0));
    ReviewService::maybeRequestReview(QStringLiteral("export_routes"), 1.0);
    // Nothing is requested yet, because the call has returned while its 2-second wait still runs.
    EXPECT_EQ(p.review->requests, 0);
    p.timers.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return p.review->requests == 1; }));
    // Removes the backend, so later tests don't reach this prompter. The next call must then do
    // nothing at all, not even start a timer.
    ReviewService::install(nullptr);
    ReviewService::maybeRequestReview(QStringLiteral("export_routes"), 1.0);
    EXPECT_EQ(p.timers.pendingCount(), 0);
}

TEST(ReviewPrompter, LastRequestTimeIsLocalIsoTextToTheMicrosecond)
{
    // Local time is part of the stored text, so the zone is fixed; otherwise the expected texts
    // would depend on the machine.
    ScopedTimeZone zone(TestZones::kBerlin);
    // 2025-06-01 14:03:27.512345 in Berlin summer time is 12:03:27.512345 UTC.
    const qint64 micros = QDateTime(QDate(2025, 6, 1), QTime(12, 3, 27, 512), Qt::UTC).toMSecsSinceEpoch() * 1000 + 345;
    EXPECT_EQ(ReviewPrompter::formatLastRequest(micros), "2025-06-01T14:03:27.512345");

    struct Case {
        const char* text;
        std::optional<qint64> micros;
    };
    // 10:00 UTC is 12:00 in Berlin in June. That is why the rows without a zone say 12:00, the one
    // with Z says 10:00 and the one with +02:30 says 12:30, all for the same moment.
    const qint64 tenUtc = QDateTime(QDate(2025, 6, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
    // The fraction is read as a decimal part, so ".5" is 500'000 microseconds and not 5. A day or
    // hour that does not exist gives no time instead of rolling over: 30 February does not become
    // 1 March.
    const Case cases[] = {
        {"2025-06-01T14:03:27.512345", micros},
        {"2025-06-01 12:00:00", tenUtc},
        {"2025-06-01T12:00", tenUtc},
        {"2025-06-01T10:00:00Z", tenUtc},
        {"2025-06-01T12:30:00+02:30", tenUtc},
        {"2025-06-01T12:00:00.5", tenUtc + 500'000},
        {"2025-02-30T12:00:00", std::nullopt},
        {"2025-06-01T25:00:00", std::nullopt},
        {"June 1st", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReviewPrompter::parseLastRequest(QString::fromLatin1(c.text)), c.micros) << c.text;
}

} // namespace
