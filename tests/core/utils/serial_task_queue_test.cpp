#include "core/utils/async/serial_task_queue.h"

#include "core/utils/one_event.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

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
