#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

TEST(FakeTimerSource, FiresInDueOrderAndMovesTheClock)
{
    FakeClock clock(0);
    FakeTimerSource timers(&clock);
    QObject context;
    QList<QString> fired;
    timers.start(4000ms, &context, [&] { fired << QStringLiteral("health@%1").arg(clock.nowMillis()); });
    timers.start(2000ms, &context, [&] {
        fired << QStringLiteral("start@%1").arg(clock.nowMillis());
        timers.start(1000ms, &context, [&] { fired << QStringLiteral("chained@%1").arg(clock.nowMillis()); });
    });
    const auto cancelled = timers.start(3000ms, &context, [&] { fired << QStringLiteral("cancelled"); });
    timers.cancel(cancelled);

    EXPECT_EQ(timers.advance(1999), 0);
    EXPECT_EQ(timers.advance(2001), 3);
    EXPECT_EQ(fired, (QList<QString>{QStringLiteral("start@2000"), QStringLiteral("chained@3000"),
                                     QStringLiteral("health@4000")}));
    EXPECT_EQ(clock.nowMillis(), 4000);
    EXPECT_EQ(timers.pendingCount(), 0);
}

TEST(FakeTimerSource, SkipsTimersWhoseContextIsGone)
{
    FakeTimerSource timers;
    int calls = 0;
    {
        QObject context;
        timers.start(10ms, &context, [&] { ++calls; });
    }
    EXPECT_EQ(timers.advance(20), 0);
    EXPECT_EQ(calls, 0);
}

TEST(FakeTimerSource, PostsCallbacksToTheContextsThreadUnlessCancelledFirst)
{
    QThread thread;
    auto* context = new QObject;
    context->moveToThread(&thread);
    thread.start();
    auto onThread = [context](const std::function<void()>& task) {
        QMetaObject::invokeMethod(context, task, Qt::BlockingQueuedConnection);
    };
    FakeTimerSource timers;
    std::atomic<QThread*> firedOn{nullptr};
    std::atomic<int> cancelledCalls{0};

    // Started there (as the proxy worker's cache does), advanced here.
    onThread([&] { timers.start(100ms, context, [&] { firedOn = QThread::currentThread(); }); });
    EXPECT_EQ(timers.advance(100), 1);
    ASSERT_TRUE(waitUntil([&] { return firedOn.load() != nullptr; }));
    EXPECT_EQ(firedOn.load(), &thread);

    // Fallen due and posted, then cancelled before that thread got to it: it does not run.
    QSemaphore gate;
    QMetaObject::invokeMethod(
        context, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
    const TimerSource::TimerId cancelled = timers.start(10ms, context, [&] { ++cancelledCalls; });
    EXPECT_EQ(timers.advance(10), 1);
    EXPECT_EQ(timers.pendingCount(), 1);
    timers.cancel(cancelled);
    gate.release();
    onThread([] {}); // the posted call has had its turn
    EXPECT_EQ(cancelledCalls.load(), 0);
    EXPECT_EQ(timers.pendingCount(), 0);

    context->deleteLater(); // deleted as the thread finishes
    thread.quit();
    thread.wait();
}

namespace {

// A coroutine of its own rather than a capturing lambda called on the spot: the lambda object
// (and its captures) would be gone by the time the coroutine resumes.
QCoro::Task<> sleepThenMark(FakeTimerSource& timers, bool& resumed)
{
    co_await timers.sleep(600s);
    resumed = true;
}

} // namespace

TEST(TimerSource, SleepResumesWhenTheFakeAdvances)
{
    FakeTimerSource timers;
    bool resumed = false;
    auto task = sleepThenMark(timers, resumed);
    EXPECT_FALSE(resumed);
    timers.advance(599'999);
    EXPECT_FALSE(resumed);
    timers.advance(1);
    EXPECT_TRUE(waitUntil([&] { return resumed; }, 2s));
}

TEST(LoopbackHttpServer, ScriptedRoutesDelaysAndRequestLog)
{
    LoopbackHttpServer server;
    server.setRoute("/tile", {.status = 200, .headers = {{"ETag", "\"v1\""}}, .body = "PNGDATA"});
    server.setRoute("/slow", {.status = 503, .headers = {{"Retry-After", "5"}}, .body = "busy", .delayMs = 50});
    server.setRoute("/hang", {.hang = true});

    QNetworkAccessManager nam;
    auto get = [&](const QString& path) {
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        request.setTransferTimeout(300);
        return nam.get(request);
    };
    QNetworkReply* ok = get(QStringLiteral("/tile?z=1"));
    QNetworkReply* slow = get(QStringLiteral("/slow"));
    QNetworkReply* missing = get(QStringLiteral("/nope"));
    QNetworkReply* hang = get(QStringLiteral("/hang"));
    ASSERT_TRUE(
        waitUntil([&] { return ok->isFinished() && slow->isFinished() && missing->isFinished() && hang->isFinished(); },
                  5s));

    EXPECT_EQ(ok->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(ok->rawHeader("ETag"), QByteArray("\"v1\""));
    EXPECT_EQ(ok->readAll(), QByteArray("PNGDATA"));
    EXPECT_EQ(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    EXPECT_EQ(slow->rawHeader("Retry-After"), QByteArray("5"));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    EXPECT_EQ(hang->error(), QNetworkReply::OperationCanceledError) << "transfer timeout aborts a hung answer";

    EXPECT_EQ(server.requestCount("/tile"), 1);
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_EQ(server.requests().first().target, QByteArray("/tile?z=1"));
    for (auto* r : {ok, slow, missing, hang})
        r->deleteLater();
}

TEST(LoopbackHttpServer, GatedRouteHoldsItsAnswersUntilReleased)
{
    LoopbackHttpServer server;
    server.setRoute("/held", {.body = "late"});
    server.setRoute("/free", {.body = "now"});
    server.setHandler([](const RecordedRequest&) { return HttpRoute{.body = "handled"}; });
    LoopbackRouteGate gate = server.gate("/held");
    LoopbackRouteGate handled = server.gate("/by-handler");

    QNetworkAccessManager nam;
    auto get = [&](const QString& path) { return nam.get(QNetworkRequest(QUrl(server.baseUrl() + path))); };
    QNetworkReply* first = get(QStringLiteral("/held?n=1"));
    QNetworkReply* second = get(QStringLiteral("/held?n=2"));
    QNetworkReply* byHandler = get(QStringLiteral("/by-handler"));
    ASSERT_TRUE(gate.waitForHeld(2));
    ASSERT_TRUE(handled.waitForHeld(1));
    EXPECT_EQ(server.requestCount("/held"), 2) << "a held request is logged";

    // Other paths answer while the gate holds.
    QNetworkReply* free = get(QStringLiteral("/free"));
    ASSERT_TRUE(waitUntil([&] { return free->isFinished(); }));
    EXPECT_EQ(free->readAll(), QByteArray("now"));
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(second->isFinished());

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return first->isFinished() && second->isFinished(); }));
    EXPECT_EQ(first->readAll(), QByteArray("late"));
    EXPECT_EQ(second->readAll(), QByteArray("late"));
    EXPECT_EQ(gate.held(), 0);
    EXPECT_FALSE(byHandler->isFinished());

    // An open gate answers at once; the server's release opens a gate too.
    QNetworkReply* third = get(QStringLiteral("/held"));
    ASSERT_TRUE(waitUntil([&] { return third->isFinished(); }));
    EXPECT_EQ(third->readAll(), QByteArray("late"));
    server.release("/by-handler");
    ASSERT_TRUE(waitUntil([&] { return byHandler->isFinished(); }));
    EXPECT_EQ(byHandler->readAll(), QByteArray("handled"));
    for (auto* r : {first, second, byHandler, free, third})
        r->deleteLater();
}

TEST(LoopbackHttpServer, WaitingForAGateIsBounded)
{
    LoopbackHttpServer server;
    const LoopbackRouteGate gate = server.gate("/never");
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(gate.waitForHeld(1, 50ms));
    EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST(SignalRecorder, CountsEmissionsAndKeepsTheValuesListenersSaw)
{
    ObservableValue<int> value(0);
    SignalRecorder changes(&value, &ObservableNotifier::changed);
    SignalRecorder values = recordValues(value);
    value.set(1);
    value.set(1);
    value.set(2);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(values.values(), (std::vector<int>{1, 2}));
    changes.clear();
    EXPECT_EQ(changes.count(), 0);

    QTimer::singleShot(0, &value, [&] { value.set(3); });
    EXPECT_TRUE(values.waitForCount(3));
    EXPECT_EQ(values.values().back(), 3);
    EXPECT_FALSE(changes.waitForCount(2, 20ms));
}

TEST(DrainPostedEvents, DeliversChainsOfQueuedCallsAndDeferredDeletes)
{
    QObject context;
    std::vector<int> order;
    // Each queued call queues the next one: a drain runs the whole chain, not one round.
    std::function<void(int)> chain = [&](int step) {
        order.push_back(step);
        if (step < 5)
            QMetaObject::invokeMethod(
                &context, [&chain, step] { chain(step + 1); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        &context, [&chain] { chain(1); }, Qt::QueuedConnection);
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();

    EXPECT_TRUE(drainPostedEvents());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(doomed.isNull());
}

TEST(DrainPostedEvents, StopsAtItsBoundWhenSomethingKeepsPosting)
{
    QObject context;
    int calls = 0;
    std::function<void()> again = [&] {
        ++calls;
        QMetaObject::invokeMethod(&context, again, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&context, again, Qt::QueuedConnection);

    EXPECT_FALSE(drainPostedEvents(20));
    EXPECT_GE(calls, 20);
    // The call still posted is dropped with its context.
}
