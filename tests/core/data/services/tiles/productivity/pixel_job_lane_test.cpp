// A lane's share of a shared pool: a bound on its running jobs, the rest queued, the pool's
// other threads left free.
#include "core/data/services/tiles/productivity/pixel_job_lane.h"

#include "tests/support/test_support.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(PixelJobLaneTest, RunsAtMostItsShareAndLeavesThePoolsOtherThreadsFree)
{
    constexpr int kJobs = 5;
    QSemaphore gate;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> started{0};
    std::array<std::atomic<int>, kJobs> runs{};
    // Goes (and waits for its jobs) before what the jobs use.
    QThreadPool pool;
    pool.setMaxThreadCount(4);

    auto lane = std::make_unique<PixelJobLane>(pool, 2);
    EXPECT_EQ(lane->maxRunning(), 2);
    for (int i = 0; i < kJobs; ++i) {
        lane->start([&, i] {
            const int now = ++running;
            int seen = mostAtOnce.load();
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            ++started;
            gate.tryAcquire(1, 5000);
            ++runs[i];
            --running;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return started.load() == 2; }));
    // The pool still has free threads: another user's job runs at once, and the lane has not
    // started a third job on them.
    std::atomic<bool> otherRan{false};
    pool.start([&] { otherRan = true; });
    ASSERT_TRUE(waitUntil([&] { return otherRan.load(); }));
    EXPECT_EQ(started.load(), 2);

    // Queued jobs still run when the lane itself has gone.
    lane.reset();
    gate.release(kJobs);
    pool.waitForDone(10'000);
    EXPECT_EQ(started.load(), kJobs);
    EXPECT_EQ(mostAtOnce.load(), 2);
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(PixelJobLaneTest, OnABusyPoolTheNextJobQueuesBehindOthersWork)
{
    QSemaphore gate;
    std::atomic<int> sequence{0};
    std::array<std::atomic<int>, 3> laneStarted{}; // when each lane job started (1-based), 0: not yet
    std::atomic<int> otherStarted{0};
    std::atomic<int> running{0};
    QThreadPool pool;
    pool.setMaxThreadCount(2);

    PixelJobLane lane(pool, 2);
    for (int i = 0; i < 3; ++i) {
        lane.start([&, i] {
            laneStarted[i] = ++sequence;
            ++running;
            gate.tryAcquire(1, 5000);
            --running;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return running.load() == 2; }));
    // Every thread is the lane's: another user's job waits in the pool's queue.
    pool.start([&] { otherStarted = ++sequence; });
    gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return otherStarted.load() != 0 && laneStarted[2].load() != 0; }));
    EXPECT_LT(otherStarted.load(), laneStarted[2].load());
    gate.release(2);
    pool.waitForDone(10'000);
    EXPECT_EQ(sequence.load(), 4);
}

} // namespace
