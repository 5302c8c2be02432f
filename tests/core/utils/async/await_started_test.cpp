/*
 * Coroutines wait at a OneEvent gate and are awaited through Async::awaitStarted, to check that
 * results and exceptions come through and that argument temporaries end exactly once. Each test
 * starts an outer coroutine with startTask, fires the gates by hand and then waits for the shared
 * result to be filled. Lives is the state shared between a test body and its coroutines, so it has
 * to outlive both.
 */
#include "core/utils/async/await_started.h"

#include "core/utils/one_event.h"
#include "tests/support/task_results.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace {

// Counts how often instances are made and destroyed, to see each one end exactly once.
struct Lives {
    int made = 0;
    int destroyed = 0;
};

class Tracked {
public:
    // A copy and a move each count as a new instance, and a moved-from one keeps its pointer, so
    // every destructor run has a matching count.
    explicit Tracked(Lives& lives) : _lives(&lives) { ++_lives->made; }
    Tracked(const Tracked& other) : _lives(other._lives) { ++_lives->made; }
    Tracked(Tracked&& other) noexcept : _lives(other._lives) { ++_lives->made; }
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { ++_lives->destroyed; }

private:
    Lives* _lives;
};

// An aggregate argument: the kind of temporary g++ 12 destroys twice inside a co_await.
struct Request {
    Tracked tracked;
    int value = 0;
};

QCoro::Task<int> answerAfter(std::shared_ptr<OneEvent> gate, Request request)
{
    co_await gate->wait();
    co_return request.value * 2;
}

QCoro::Task<int> failAfter(std::shared_ptr<OneEvent> gate)
{
    co_await gate->wait();
    throw std::runtime_error("upstream gone");
}

// Only a named task can be handed over: a task made inside the co_await expression is refused.
static_assert(std::is_invocable_v<decltype(&Async::awaitStarted<int>), QCoro::Task<int>&>);
static_assert(!std::is_invocable_v<decltype(&Async::awaitStarted<int>), QCoro::Task<int>&&>);

TEST(AwaitStarted, GivesTheResultAndEndsEachArgumentTemporaryOnce)
{
    Lives lives;
    auto gate = std::make_shared<OneEvent>();
    // The lambda captures nothing: the closure dies with this statement, while parameters live on
    // in the coroutine frame across the suspension.
    auto result = startTask([](std::shared_ptr<OneEvent> gate, Lives* lives) -> QCoro::Task<int> {
        QCoro::Task<int> started = answerAfter(gate, Request{.tracked = Tracked(*lives), .value = 21});
        co_return co_await Async::awaitStarted(started);
    }(gate, &lives));

    EXPECT_FALSE(result->has_value()) << "the task waits for its gate";
    gate->fire();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, 42);
    EXPECT_GT(lives.made, 0);
    // An instance left alive would put destroyed below made, and a double destruction would put it
    // above.
    EXPECT_EQ(lives.destroyed, lives.made);
}

TEST(AwaitStarted, AFailureReachesTheAwaiterAndTheNextStartedTaskStillAnswers)
{
    auto first = std::make_shared<OneEvent>();
    auto second = std::make_shared<OneEvent>();
    Lives lives;
    auto result = startTask(
        [](std::shared_ptr<OneEvent> first, std::shared_ptr<OneEvent> second, Lives* lives) -> QCoro::Task<QString> {
            QCoro::Task<int> failing = failAfter(first);
            // Both tasks exist before the first await, so the failure of one happens while the
            // other is already under way.
            QCoro::Task<int> answering = answerAfter(second, Request{.tracked = Tracked(*lives), .value = 1});
            QString failure = QStringLiteral("no failure");
            try {
                co_await Async::awaitStarted(failing);
            } catch (const std::runtime_error& error) {
                failure = QString::fromUtf8(error.what());
            }
            const int answer = co_await Async::awaitStarted(answering);
            co_return failure + QStringLiteral(", then %1").arg(answer);
        }(first, second, &lives));

    // The gates open in the opposite order to the awaits, so the second task may be finished
    // before anyone awaits it. Its answer, 1 * 2 = 2, must still arrive.
    second->fire();
    first->fire();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, QStringLiteral("upstream gone, then 2"));
    EXPECT_EQ(lives.destroyed, lives.made);
}

} // namespace
