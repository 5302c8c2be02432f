#include "core/utils/async/serial_task_queue.h"

#include "core/utils/one_event.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <stdexcept>
#include <vector>

TEST(SerialTaskQueue, RunsJobsOneAfterAnotherInOrderPastFailures)
{
    SerialTaskQueue queue(QStringLiteral("test queue"));
    std::vector<int> started;
    std::vector<int> ended;
    auto gate = std::make_shared<OneEvent>();
    auto job = [&](int n, bool wait, bool fail) {
        return [&started, &ended, gate, n, wait, fail]() -> QCoro::Task<> {
            started.push_back(n);
            if (wait)
                co_await gate->wait();
            if (fail)
                throw std::runtime_error("job failed");
            ended.push_back(n);
        };
    };

    auto first = startTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(queue.run(job(1, true, false))));
    auto second = startTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(queue.run(job(2, false, true))));
    auto third = startTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(queue.run(job(3, false, false))));
    EXPECT_EQ(started, std::vector<int>{1}) << "later jobs wait for the first";
    EXPECT_EQ(queue.pending(), 3);

    gate->fire();
    ASSERT_TRUE(waitUntil([&] { return third->has_value(); }));
    EXPECT_TRUE(first->has_value());
    EXPECT_TRUE(second->has_value()) << "a failed job still completes its waiters";
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ended, (std::vector<int>{1, 3}));
    EXPECT_EQ(queue.pending(), 0);

    // A job that is ready at once runs inside run().
    auto ready = queue.run(job(4, false, false));
    EXPECT_EQ(ended.back(), 4);
}

TEST(SerialTaskQueue, ThousandsOfJobsThatEndAtOnceLetTheEventLoopTakeTurns)
{
    SerialTaskQueue queue(QStringLiteral("test queue"));
    constexpr int kJobs = 20 * SerialTaskQueue::kJobsPerTurn;
    int ran = 0;
    // How many jobs had run each time the event loop took a turn while they were queued.
    std::vector<int> seenByTurns;
    bool watching = true;
    std::function<void()> watch = [&] {
        seenByTurns.push_back(ran);
        if (watching && ran < kJobs)
            QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
    };
    // Queued behind a job that waits, so that the queue runs them one after another.
    auto gate = std::make_shared<OneEvent>();
    auto first = queue.run([gate]() -> QCoro::Task<> { co_await gate->wait(); });
    Q_UNUSED(first);
    for (int i = 0; i < kJobs; ++i) {
        auto job = queue.run([&ran]() -> QCoro::Task<> {
            ++ran;
            co_return;
        });
        Q_UNUSED(job);
    }
    EXPECT_EQ(ran, 0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
    gate->fire();
    ASSERT_TRUE(waitUntil([&] { return ran == kJobs; }));
    watching = false;
    ASSERT_TRUE(drainPostedEvents());

    // Never more than one turn's worth of jobs between two turns of the event loop.
    ASSERT_FALSE(seenByTurns.empty());
    EXPECT_GT(seenByTurns.size(), std::size_t(10));
    int previous = 0;
    for (const int seen : seenByTurns) {
        EXPECT_LE(seen - previous, SerialTaskQueue::kJobsPerTurn);
        previous = seen;
    }
}
