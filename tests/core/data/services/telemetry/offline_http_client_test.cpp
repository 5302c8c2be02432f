// The trace exporter's HTTP client against a scripted loopback collector: answers pass through,
// requests without an answer are stored without their credentials and answered 200, flushes
// re-send what is stored and keep only what the collector may still take, the store is bounded,
// and requests stored while a flush runs survive it.
#include "core/data/services/telemetry/offline_http_client.h"

#include "core/data/storage/memory_preference_store.h"
#include "tests/core/data/services/telemetry/scripted_collector.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kCredentials = QStringLiteral("dXNlci03OnMzY3IzdC10MGszbg=="); // user-7:s3cr3t-t0k3n
const QByteArray kAuthorization = "Basic " + kCredentials.toUtf8();

// No timer fires unless a test advances it.
OfflineHttpClientOptions quiet()
{
    return {.flushInterval = 24h, .firstFlushDelay = 24h};
}

OutgoingRequest exportRequest(const QUrl& url, const QByteArray& body,
                              const QByteArray& authorizationName = "Authorization")
{
    return OutgoingRequest{url,
                           {{"Content-Type", "application/x-protobuf"}, {authorizationName, kAuthorization}},
                           body};
}

QStringList stored(const MemoryPreferenceStore& store)
{
    return store.getStringList(OfflineHttpClient::kPreferenceKey).value_or(QStringList());
}

QUrl closedCollector()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/otlp/v1/traces").arg(closedLoopbackPort()));
}

TEST(OfflineHttpClient, AnswersPassThroughAndOnlyRequestsWithoutAnswerAreStored)
{
    struct Case {
        const char* name;
        HttpRoute answer;
        bool collectorReachable = true;
        bool hangPastTimeOut = false;
        int status;
        QByteArray body;
        int storedCount;
    };
    const Case cases[] = {
        {"accepted", {.status = 200, .body = "{}"}, true, false, 200, "{}", 0},
        {"serverError", {.status = 500, .body = "collector down"}, true, false, 500, "collector down", 0},
        {"refused4xx", {.status = 401, .body = "bad credentials"}, true, false, 401, "bad credentials", 0},
        {"unreachable", {}, false, false, 200, "", 1},
        {"noAnswerWithin15s", {.hang = true}, true, true, 200, "", 1},
    };
    for (const Case& c : cases) {
        ScriptedCollector collector;
        collector.script({c.answer});
        MemoryPreferenceStore store;
        FakeTimerSource timers;
        const QUrl url = c.collectorReachable ? collector.tracesUrl() : closedCollector();
        OfflineHttpClient client(store, timers, url, kCredentials, quiet());

        auto response = startTask(client.send(exportRequest(url, "spans")));
        if (c.hangPastTimeOut) {
            ASSERT_TRUE(waitUntil([&] { return collector.server.requestCount() == 1; })) << c.name;
            timers.advance(14'999);
            processEventsFor(20ms);
            EXPECT_FALSE(response->has_value()) << c.name;
            timers.advance(1);
        }
        ASSERT_TRUE(waitUntil([&] { return response->has_value(); })) << c.name;
        EXPECT_EQ((*response)->status, c.status) << c.name;
        EXPECT_EQ((*response)->body, c.body) << c.name;
        EXPECT_EQ(stored(store).size(), c.storedCount) << c.name;
        if (c.collectorReachable) {
            ASSERT_EQ(collector.server.requestCount(), 1) << c.name;
            const RecordedRequest sent = collector.server.requests().first();
            EXPECT_EQ(sent.header("Authorization"), kAuthorization) << c.name;
            EXPECT_EQ(sent.body, QByteArray("spans")) << c.name;
        }
    }
}

TEST(OfflineHttpClient, StoredRequestsNeverHoldTheCredentials)
{
    MemoryPreferenceStore store;
    FakeTimerSource timers;
    const QUrl url = closedCollector();
    OfflineHttpClient client(store, timers, url, kCredentials, quiet());
    const QByteArray body("\x0a\x00\xff\x10", 4);
    const QByteArray spellings[] = {"Authorization", "authorization", "AUTHORIZATION", "aUtHoRiZaTiOn"};
    for (const QByteArray& name : spellings)
        ASSERT_TRUE(finishTask(client.send(exportRequest(url, body, name))).has_value());

    const QStringList elements = stored(store);
    ASSERT_EQ(elements.size(), 4);
    for (const QString& text : elements) {
        EXPECT_FALSE(text.contains(QLatin1String("authorization"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(kCredentials)) << text.toStdString();
        const nlohmann::ordered_json element = nlohmann::ordered_json::parse(text.toStdString());
        std::vector<std::string> keys;
        for (const auto& [key, value] : element.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"uri", "headers", "body"}));
        EXPECT_EQ(element["uri"], url.toString().toStdString());
        EXPECT_EQ(element["headers"], nlohmann::ordered_json({{"Content-Type", "application/x-protobuf"}}));
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(element["body"].get<std::string>())), body);
    }
}

TEST(OfflineHttpClient, FlushKeepsOnlyWhatTheCollectorMayStillTake)
{
    struct Case {
        const char* name;
        QStringList elements;     // stored before the flush; "$n" is a valid request with body n
        QList<int> answers;       // the collector's statuses, in order
        QStringList keptElements; // of `elements`
        int sent;
    };
    const QString badBase64 = QStringLiteral(R"({"uri":"%1","headers":{},"body":"**not base64**"})");
    const QString badJson = QStringLiteral(R"({"uri": "%1", "headers": )");
    const QString elsewhere = storedElement(QUrl("https://collector.example.invalid/otlp/v1/traces"), "x");
    const Case cases[] = {
        {"middleOneFails", {"$1", "$2", "$3"}, {200, 500, 200}, {"$2"}, 3},
        {"refusedForGood", {"$1", "$2", "$3"}, {400, 404, 413}, {}, 3},
        {"mayBeTakenLater", {"$1", "$2", "$3"}, {408, 429, 503}, {"$1", "$2", "$3"}, 3},
        {"acceptedWithoutContent", {"$1"}, {204}, {}, 1},
        {"badBase64IsKept", {"$1", "bad64", "$3"}, {200, 200}, {"bad64"}, 2},
        {"badJsonIsKept", {"badjson", "$2"}, {200}, {"badjson"}, 1},
        {"anotherCollectorGetsNothing", {"elsewhere", "$2"}, {200}, {}, 1},
    };
    for (const Case& c : cases) {
        ScriptedCollector collector;
        QList<HttpRoute> script;
        for (int status : c.answers)
            script.append(HttpRoute{.status = status});
        collector.script(script);
        const QUrl url = collector.tracesUrl();
        const auto resolve = [&](const QString& e) {
            if (e == QLatin1String("bad64"))
                return badBase64.arg(url.toString());
            if (e == QLatin1String("badjson"))
                return badJson.arg(url.toString());
            if (e == QLatin1String("elsewhere"))
                return elsewhere;
            return storedElement(url, e.mid(1).toUtf8());
        };
        MemoryPreferenceStore store;
        QStringList elements;
        for (const QString& e : c.elements)
            elements.append(resolve(e));
        ASSERT_TRUE(store.setStringList(OfflineHttpClient::kPreferenceKey, elements));
        FakeTimerSource timers;
        OfflineHttpClient client(store, timers, url, kCredentials, quiet());

        ASSERT_TRUE(finishTask([&]() -> QCoro::Task<bool> {
                        co_await client.flushBuffer();
                        co_return true;
                    }())
                        .has_value())
            << c.name;
        QStringList expected;
        for (const QString& e : c.keptElements)
            expected.append(resolve(e));
        EXPECT_EQ(stored(store), expected) << c.name;
        EXPECT_FALSE(client.isFlushing()) << c.name;

        const QList<RecordedRequest> requests = collector.server.requests();
        ASSERT_EQ(requests.size(), c.sent) << c.name;
        for (const RecordedRequest& request : requests) {
            EXPECT_EQ(request.method, QByteArray("POST")) << c.name;
            EXPECT_EQ(request.path, QByteArray("/otlp/v1/traces")) << c.name;
            EXPECT_EQ(request.header("Authorization"), kAuthorization) << c.name; // added back when sent
            EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-protobuf")) << c.name;
        }
    }
}

TEST(OfflineHttpClient, FlushStopsAtTheFirstRequestWithoutAnswer)
{
    ScriptedCollector collector;
    collector.script({HttpRoute{.hang = true}});
    const QUrl url = collector.tracesUrl();
    MemoryPreferenceStore store;
    const QStringList elements{storedElement(url, "1"), storedElement(url, "2"), storedElement(url, "3")};
    ASSERT_TRUE(store.setStringList(OfflineHttpClient::kPreferenceKey, elements));
    FakeTimerSource timers;
    OfflineHttpClient client(store, timers, url, kCredentials, quiet());

    auto flushed = startTask([&]() -> QCoro::Task<bool> {
        co_await client.flushBuffer();
        co_return true;
    }());
    ASSERT_TRUE(waitUntil([&] { return collector.server.requestCount() == 1; }));
    timers.advance(15'000);
    ASSERT_TRUE(waitUntil([&] { return flushed->has_value(); }));
    EXPECT_EQ(stored(store), elements);
    EXPECT_EQ(collector.server.requestCount(), 1); // the other two were not tried
}

TEST(OfflineHttpClient, FlushWithNothingStoredWritesAndSendsNothing)
{
    ScriptedCollector collector;
    MemoryPreferenceStore store;
    FakeTimerSource timers;
    OfflineHttpClient client(store, timers, collector.tracesUrl(), kCredentials, quiet());
    ASSERT_TRUE(finishTask([&]() -> QCoro::Task<bool> {
                    co_await client.flushBuffer();
                    co_return true;
                }())
                    .has_value());
    EXPECT_EQ(store.writeCount(), 0);
    EXPECT_FALSE(store.contains(OfflineHttpClient::kPreferenceKey));
    EXPECT_EQ(collector.server.requestCount(), 0);
}

TEST(OfflineHttpClient, RequestsStoredWhileAFlushRunsSurviveIt)
{
    ScriptedCollector collector;
    const QUrl url = collector.tracesUrl();
    MemoryPreferenceStore store;
    ASSERT_TRUE(store.setStringList(OfflineHttpClient::kPreferenceKey,
                                    {storedElement(url, "old-1"), storedElement(url, "old-2")}));
    FakeTimerSource timers;
    OfflineHttpClient client(store, timers, url, kCredentials, quiet());
    LoopbackRouteGate gate = collector.server.gate("/otlp/v1/traces");

    auto flushed = startTask([&]() -> QCoro::Task<bool> {
        co_await client.flushBuffer();
        co_return true;
    }());
    ASSERT_TRUE(gate.waitForHeld(1));
    ASSERT_TRUE(client.isFlushing());
    // An export fails and is stored while the flush waits for the collector; a second flush
    // started now returns at once.
    ASSERT_TRUE(client.bufferRequest(exportRequest(url, "new")));
    auto second = startTask([&]() -> QCoro::Task<bool> {
        co_await client.flushBuffer();
        co_return true;
    }());
    EXPECT_TRUE(second->has_value());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return flushed->has_value(); }));

    EXPECT_EQ(stored(store), QStringList{storedElement(url, "new")});
    EXPECT_EQ(collector.server.requestCount(), 2);
}

TEST(OfflineHttpClient, StoreIsBoundedOldestFirst)
{
    const QUrl url = closedCollector();
    const qint64 elementBytes = storedElement(url, "body-0").toUtf8().size();
    struct Case {
        const char* name;
        int maxRequests;
        qint64 maxBytes;
        QByteArray extraBody; // stored last
        QStringList keptBodies;
    };
    const Case cases[] = {
        {"byCount", 3, 1 << 20, "body-5", {"body-3", "body-4", "body-5"}},
        {"byBytes", 100, elementBytes * 2 + 10, "body-5", {"body-4", "body-5"}},
        // Larger than the whole store: dropped, the others stay.
        {"tooLargeAlone", 100, elementBytes * 3, QByteArray(elementBytes * 3, 'x'), {"body-2", "body-3", "body-4"}},
    };
    for (const Case& c : cases) {
        MemoryPreferenceStore store;
        FakeTimerSource timers;
        OfflineHttpClientOptions options = quiet();
        options.maxBufferedRequests = c.maxRequests;
        options.maxBufferedBytes = c.maxBytes;
        OfflineHttpClient client(store, timers, url, kCredentials, options);
        for (int i = 0; i < 5; ++i)
            client.bufferRequest(exportRequest(url, "body-" + QByteArray::number(i)));
        // The last one fails to send, as it would in use.
        ASSERT_TRUE(finishTask(client.send(exportRequest(url, c.extraBody))).has_value()) << c.name;

        QStringList expected;
        for (const QString& body : c.keptBodies)
            expected.append(storedElement(url, body.toUtf8()));
        EXPECT_EQ(stored(store), expected) << c.name;
    }
}

TEST(OfflineHttpClient, FlushesFiveSecondsAfterStartAndEveryThirtySeconds)
{
    ScriptedCollector collector;
    QList<HttpRoute> busy;
    for (int i = 0; i < 10; ++i)
        busy.append(HttpRoute{.status = 503});
    collector.script(busy);
    const QUrl url = collector.tracesUrl();
    MemoryPreferenceStore store;
    ASSERT_TRUE(store.setStringList(OfflineHttpClient::kPreferenceKey, {storedElement(url, "kept")}));
    FakeTimerSource timers;
    OfflineHttpClient client(store, timers, url, kCredentials);

    const auto flushesAfter = [&](qint64 ms) {
        timers.advance(ms);
        waitUntil([&] { return !client.isFlushing(); });
        return collector.server.requestCount();
    };
    EXPECT_EQ(flushesAfter(4'999), 0);
    EXPECT_EQ(flushesAfter(1), 1); // 5 s
    EXPECT_EQ(flushesAfter(24'999), 1);
    EXPECT_EQ(flushesAfter(1), 2);      // 30 s
    EXPECT_EQ(flushesAfter(30'000), 3); // 60 s
    client.close();
    EXPECT_EQ(flushesAfter(120'000), 3);
    EXPECT_EQ(stored(store), QStringList{storedElement(url, "kept")});
}

} // namespace
