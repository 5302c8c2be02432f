// The HTTP client against real loopback servers: answers with their status, failures with
// their text, time-outs on an injected timer source, fresh connections, and one manager per
// thread.
#include "core/data/net/http_client.h"

#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

// An HTTP/1.1 server on the test's thread that counts the connections it accepts and those
// still open. It answers every request 200 "ok" and keeps the connection, or, with
// `headThenStall`, sends the head and a part of the body and then nothing more, or, with
// `silent`, never answers.
class ConnectionCountingServer {
public:
    enum class Answer { ok, headThenStall, silent };

    // Sets up all the behaviour through signals, so the server does its work whenever the test
    // runs its event loop.
    explicit ConnectionCountingServer(Answer answer = Answer::ok)
    {
        const bool headThenStall = answer == Answer::headThenStall;
        // Port 0 lets the system pick a free port; url() reads it back.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this, headThenStall, answer] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++accepted;
                ++open;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    --open;
                    // Deleted later because the socket is still in the middle of emitting this
                    // signal.
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, headThenStall, answer] {
                    // Each request here fits one read: a GET without a body.
                    if (!socket->readAll().endsWith("\r\n\r\n") || answer == Answer::silent)
                        return;
                    // The stalling head promises 100 bytes and four follow, so the client goes on
                    // waiting for 96. The other answer states its exact length, so the client
                    // knows the body's end while the connection stays open.
                    socket->write(headThenStall ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart")
                                                : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
                });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(_server.serverPort())); }

    // Grows with each new connection and never falls, so an unchanged count means a connection was
    // reused. Plain ints are enough because the server runs on the test's own thread.
    int accepted = 0;
    int open = 0;

private:
    QTcpServer _server;
};

// An error status is still an answer: ok() is false only when no usable answer came. A body cut
// short is an answer too, marked by complete() and explained in bodyError.
TEST(HttpClientTest, EveryStatusIsAnAnswer)
{
    LoopbackHttpServer server;
    server.setRoute("/tile", {.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = "PNGDATA"});
    server.setRoute("/busy", {.status = 503, .body = "busy"});
    server.setRoute("/cut", {.status = 200, .body = QByteArray(100, 'x'), .truncateBodyAt = 10});
    struct Case {
        const char* path;
        int status;
        QByteArray body;
        bool complete;
    };
    const Case cases[] = {
        {"/tile?z=1", 200, "PNGDATA", true},
        {"/nothing-here", 404, "not found", true}, // the server's answer to a path without a route
        {"/busy", 503, "busy", true},
        {"/cut", 200, QByteArray(10, 'x'), false},
    };
    for (const Case& c : cases) {
        const auto outcome = finishTask(HttpClient().get(QUrl(server.baseUrl() + c.path)));
        // Three questions in turn: did the task finish in the time the helper waits, was there an
        // answer, and did its body arrive whole.
        ASSERT_TRUE(outcome.has_value()) << c.path;
        ASSERT_TRUE(outcome->ok()) << c.path << ": " << outcome->error().toStdString();
        const HttpResponse& response = outcome->value();
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
        EXPECT_EQ(response.complete(), c.complete) << c.path << ": " << response.bodyError.toStdString();
        // Depends on the status alone: "/cut" counts as a success although only 10 of its 100
        // bytes arrived, so a caller who needs the body must ask complete() as well.
        EXPECT_EQ(response.isSuccess(), c.status == 200) << c.path;
    }
    const auto tile = finishTask(HttpClient().get(QUrl(server.baseUrl() + "/tile")));
    ASSERT_TRUE(tile.has_value() && tile->ok());
    // Stored as Content-Type and asked for in lower case, so header names match whatever their
    // case.
    EXPECT_EQ((*tile)->header("content-type"), QByteArray("image/png"));
    // The query reaches the server even though the route is registered without one.
    EXPECT_EQ(server.requests().first().target, QByteArray("/tile?z=1"));
}

TEST(HttpClientTest, SendsAnyMethodWithItsHeadersAndBody)
{
    LoopbackHttpServer server;
    server.setRoute("/items/7", {.status = 201, .body = "{}"});
    struct Case {
        QByteArray method;
        std::optional<QByteArray> body;
    };
    // An absent body (DELETE, GET) and an empty one (PATCH) are different inputs, and both arrive
    // as no bytes. The PUT body holds bytes outside ASCII, which must arrive unchanged.
    const Case cases[] = {
        {"POST", QByteArray(R"({"a":1})")},
        {"PUT", QByteArray("caf\xc3\xa9")},
        {"DELETE", std::nullopt},
        {"PATCH", QByteArray()},
        {"GET", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        // Clears the record so that the count below covers this round alone.
        server.clearRequests();
        HttpRequest request{.method = c.method,
                            .url = QUrl(server.baseUrl() + QStringLiteral("/items/7?x=1")),
                            .body = c.body};
        request.setHeader("X-Device-Id", "first");
        request.setHeader("Content-Type", "application/json; charset=utf-8");
        request.setHeader("x-device-id", "device-1"); // replaces the first, whatever its case
        const auto answer = finishTask(HttpClient().send(request, {.timeout = 5s}));
        ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
        EXPECT_EQ(answer->value().status, 201);
        const QList<RecordedRequest> seen = server.requests();
        // Exactly one: the request was not repeated, and seen[0] exists for the checks that
        // follow.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].target, "/items/7?x=1");
        EXPECT_EQ(seen[0].header("X-Device-Id"), "device-1");
        EXPECT_EQ(seen[0].header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(seen[0].body, c.body.value_or(QByteArray()));
    }
}

// Follows one POST directly, through a redirect, and with redirects turned off, where the 307
// itself is the answer handed back.
TEST(HttpClientTest, PostSendsBodyAndHeadersAndMayKeepToItsOwnHost)
{
    LoopbackHttpServer server;
    server.setRoute("/v1/traces", {.status = 200, .body = "accepted"});
    server.setRoute("/moved", {.status = 307, .headers = {{"Location", "/v1/traces"}}});
    // Control bytes, not text, with the length given outright, so the body is compared as raw
    // data.
    const QByteArray body("\x0a\x02\x08\x01", 4);
    const QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/x-protobuf"}, {"X-Probe", "1"}};
    struct Case {
        const char* path;
        bool followRedirects;
        int status;
        // Tells a followed redirect from a direct answer, since both end in status 200: "/moved"
        // costs two requests, the redirected one and its repeat.
        int requests; // the server saw
    };
    const Case cases[] = {
        {"/v1/traces", true, 200, 1},
        {"/moved", true, 200, 2},  // a 307 repeats the POST at the new place
        {"/moved", false, 307, 1}, // a request with credentials goes nowhere else
    };
    for (const Case& c : cases) {
        server.clearRequests();
        const HttpRequest request{.method = "POST",
                                  .url = QUrl(server.baseUrl() + c.path),
                                  .headers = headers,
                                  .body = body};
        const auto outcome = finishTask(HttpClient().send(request, {.followRedirects = c.followRedirects}));
        ASSERT_TRUE(outcome.has_value() && outcome->ok()) << c.path;
        EXPECT_EQ((*outcome)->status, c.status) << c.path;
        EXPECT_EQ((*outcome)->reasonPhrase, QByteArray("Status")) << c.path; // as the loopback server words it
        const QList<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests) << c.path;
        // Checked for both requests of a followed redirect: the repeat must still be a POST with
        // the same body and headers, not a bare GET.
        for (const RecordedRequest& request : requests) {
            EXPECT_EQ(request.method, QByteArray("POST")) << c.path;
            EXPECT_EQ(request.body, body) << c.path;
            EXPECT_EQ(request.header("content-type"), QByteArray("application/x-protobuf")) << c.path;
            EXPECT_EQ(request.header("x-probe"), QByteArray("1")) << c.path;
        }
    }
}

TEST(HttpClientTest, NoAnswerIsAFailureWithItsText)
{
    LoopbackHttpServer server;
    server.setRoute("/drop", {.closeNoAnswer = true});
    // Two ways to get no HTTP status at all: nobody accepts the connection, or it is accepted and
    // then closed.
    const QString urls[] = {
        QStringLiteral("http://127.0.0.1:%1/health").arg(closedLoopbackPort()), // connection refused
        server.baseUrl() + "/drop",                                             // closed without a word
    };
    for (const QString& url : urls) {
        const auto outcome = finishTask(HttpClient().get(QUrl(url)));
        ASSERT_TRUE(outcome.has_value()) << url.toStdString();
        EXPECT_FALSE(outcome->ok()) << url.toStdString();
        // Asks only that there is a text, because its wording is left open here.
        EXPECT_FALSE(outcome->error().isEmpty()) << url.toStdString();
    }
}

// Bodies past a request's limit are refused, whatever the status and however they are framed.
TEST(HttpClientTest, BodiesPastTheLimitAreFailures)
{
    LoopbackHttpServer server;
    constexpr qint64 kLimit = 1024;
    // Chunk sizes are hexadecimal: 400 is 1024 bytes, which just fills the limit, and the one-byte
    // chunk after it makes 1025. A chunked body does not state its total in advance, so the excess
    // shows only by counting what arrives.
    const QByteArray chunkedPastLimit = "400\r\n" + QByteArray(1024, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n";
    // The limit itself is allowed; refusal starts at one byte more, as the next route shows.
    server.setRoute("/at-limit", {.body = QByteArray(kLimit, 'x')});
    server.setRoute("/announced", {.body = QByteArray(kLimit + 1, 'x')});
    // An error page gets no exception: with 4096 bytes it is refused, and its status 500 is not
    // handed back as an answer.
    server.setRoute("/error-page", {.status = 500, .body = QByteArray(4 * kLimit, 'x')});
    server.setRoute("/chunked", {.headers = {{"Transfer-Encoding", "chunked"}}, .body = chunkedPastLimit});
    struct Case {
        const char* path;
        bool refused;
    };
    const Case cases[] = {
        {"/at-limit", false},
        {"/announced", true},
        {"/error-page", true},
        {"/chunked", true},
    };
    for (const Case& c : cases) {
        const auto outcome = finishTask(HttpClient().get(QUrl(server.baseUrl() + c.path), {.maxBodyBytes = kLimit}));
        ASSERT_TRUE(outcome.has_value()) << c.path;
        if (!c.refused) {
            ASSERT_TRUE(outcome->ok()) << c.path << ": " << outcome->error().toStdString();
            EXPECT_EQ((*outcome)->body.size(), kLimit) << c.path;
            continue;
        }
        ASSERT_FALSE(outcome->ok()) << c.path;
        // The text names the host and the limit (1024 bytes read as 1 KB), not the size of the
        // body.
        EXPECT_EQ(outcome->error(), QStringLiteral("the answer from 127.0.0.1 is larger than 1 KB")) << c.path;
    }
}

// A body without an end is given up as soon as it passes the limit: the client reads no more
// than it must, and the server sees the connection go.
TEST(HttpClientTest, AnEndlessBodyIsAbortedAtTheLimit)
{
    constexpr qint64 kLimit = 1024 * 1024;
    constexpr qint64 kServerStops = 256LL * 1024 * 1024; // bounds the test when the client reads on
    // Hexadecimal 10000 is 65536, the same as the 0x10000 bytes of filling. No chunk of size 0 is
    // ever sent, so the body has no end.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'z') + "\r\n";
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    qint64 sent = 0;
    bool closed = false;
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        QTcpSocket* socket = tcp.nextPendingConnection();
        // Keeps about four chunks (256 KB) queued and no more, so that "sent" stays close to what
        // the client has really taken. The socket is captured by value because that local variable
        // is gone when the later signals call this; the rest refers to variables of the test
        // itself.
        const auto more = [&, socket] {
            while (socket->bytesToWrite() < 4 * chunk.size() && sent < kServerStops && !closed) {
                socket->write(chunk);
                sent += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, more] {
            if (!socket->readAll().endsWith("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            more();
        });
        // Refills as the system takes bytes; when the client stops reading, this stops as well.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [&closed, socket] {
            // Ends the refilling and is what the test waits for below.
            closed = true;
            socket->deleteLater();
        });
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/stream").arg(tcp.serverPort()));
    // A longer wait than usual, so that a client which reads up to the server's stop can still
    // finish and fail with a clear message.
    const auto outcome = finishTask(HttpClient().get(url, {.maxBodyBytes = kLimit}), 60s);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok()) << "read " << (*outcome)->body.size() << " bytes";
    EXPECT_EQ(outcome->error(), QStringLiteral("the answer from 127.0.0.1 is larger than 1 MB"));
    // The outcome can be there before the server's socket has noticed the close, so the flag is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // What the socket buffers on both sides may hold beyond the limit, not more.
    EXPECT_LT(sent, 32 * kLimit);
}

TEST(HttpClientTest, TimeOutOnTheInjectedTimers)
{
    LoopbackHttpServer server;
    server.setRoute("/hang", {.hang = true});
    struct Case {
        QString timeoutText;
        QString expected;
    };
    // Without a text of its own the message is built from the time-out; a given text is used word
    // for word.
    const Case cases[] = {
        {{}, QStringLiteral("no answer within 250 ms")},
        {QStringLiteral("no answer within 0:00:00.250000"), QStringLiteral("no answer within 0:00:00.250000")},
    };
    for (const Case& c : cases) {
        FakeTimerSource timers;
        server.clearRequests();
        // Started without waiting: this request ends only when the test moves the clock, so
        // waiting for it here would block.
        auto result = startTask(
            HttpClient(timers).get(QUrl(server.baseUrl() + "/hang"), {.timeout = 250ms, .timeoutText = c.timeoutText}));
        // The clock moves only once the server has the request, so what runs out is the wait for
        // an answer and not the connecting.
        ASSERT_TRUE(waitUntil([&] { return server.requestCount("/hang") == 1; }));
        // 249 ms must not end it and the next one must, which puts the time-out at exactly 250 ms.
        timers.advance(249);
        EXPECT_FALSE(result->has_value());
        timers.advance(1);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        ASSERT_FALSE((*result)->ok());
        EXPECT_EQ((*result)->error(), c.expected);
    }

    // An answer in time cancels its timer.
    server.setRoute("/ok", {.body = "ok"});
    FakeTimerSource timers;
    const auto answered = finishTask(HttpClient(timers).get(QUrl(server.baseUrl() + "/ok"), {.timeout = 250ms}));
    ASSERT_TRUE(answered.has_value() && answered->ok());
    EXPECT_EQ(timers.pendingCount(), 0);
}

// Once the head is in, running out of time is no longer a failure: the outcome is ok with status
// 200, and the time-out text moves to bodyError.
TEST(HttpClientTest, TimeOutAfterTheHeadKeepsTheStatus)
{
    ConnectionCountingServer server(ConnectionCountingServer::Answer::headThenStall);
    FakeTimerSource timers;
    auto result = startTask(HttpClient(timers).get(server.url(), {.timeout = 100ms}));
    // This proves a connection and nothing more; the head comes later and is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return server.accepted == 1; }));
    // Wait for the head to arrive: the request's timer is the only one pending until then.
    ASSERT_EQ(timers.pendingCount(), 1);
    // Polled rather than watched: the head may well have arrived before a watcher could connect.
    const auto headSeen = [&] {
        // The manager is the parent of its replies, so they can be found as its children. It is
        // shared by the whole thread, hence the check of the URL; the status attribute becomes
        // valid when the head has been read.
        for (QNetworkReply* reply : HttpClient::threadManager().findChildren<QNetworkReply*>()) {
            if (reply->url() == server.url() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(headSeen));
    timers.advance(100);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE((*result)->ok()) << (*result)->error().toStdString();
    EXPECT_EQ((*result)->value().status, 200);
    EXPECT_FALSE((*result)->value().complete());
    EXPECT_EQ((*result)->value().bodyError, QStringLiteral("no answer within 100 ms"));
}

// A connection with a request half done cannot serve another one, so it has to be closed and not
// go back to the kept ones.
TEST(HttpClientTest, ARequestThatTimesOutClosesItsConnection)
{
    using Answer = ConnectionCountingServer::Answer;
    struct Case {
        const char* name;
        Answer answer;
        QString scheme;
        bool fresh = false; // a TLS handshake left hanging closes only with a connection of its own
    };
    const Case cases[] = {
        {"no answer at all", Answer::silent, QStringLiteral("http")},
        {"a head, then nothing", Answer::headThenStall, QStringLiteral("http")},
        {"a TLS handshake never answered", Answer::silent, QStringLiteral("https"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionCountingServer server(c.answer);
        QUrl url = server.url();
        // The server speaks no TLS and stays silent, so with https the client's opening handshake
        // message is never answered.
        url.setScheme(c.scheme);
        FakeTimerSource timers;
        auto result = startTask(HttpClient(timers).get(url, {.timeout = 30s, .freshConnection = c.fresh}));
        // Makes sure that there is an open connection first; otherwise the final check for zero
        // could pass without one.
        ASSERT_TRUE(waitUntil([&] { return server.accepted == 1 && server.open == 1; }));
        timers.advance(30'000);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        // Covers both endings: without a head the outcome is a failure, with one it is ok but
        // incomplete.
        EXPECT_FALSE((*result)->ok() && (*result)->value().complete());
        EXPECT_TRUE(waitUntil([&] { return server.open == 0; })) << "the connection is closed, not kept";
    }
}

// Ties a request to the life of a QObject, so that a result nobody is left to use does not keep a
// connection and a timer.
TEST(HttpClientTest, OwnerGoingAwayAbortsTheRequest)
{
    LoopbackHttpServer server;
    server.setRoute("/hang", {.hang = true});
    FakeTimerSource timers;
    auto owner = std::make_unique<QObject>();
    // An hour on a clock that is never moved: the time-out cannot be what ends this request.
    auto result = startTask(
        HttpClient(timers).get(QUrl(server.baseUrl() + "/hang"), {.timeout = 1h, .owner = owner.get()}));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/hang") == 1; }));
    EXPECT_FALSE(result->has_value());
    owner.reset();
    // Checked without running the event loop, so the request must already be finished when the
    // owner's destruction returns.
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE((*result)->ok());
    // The abort also has to take the request's timer along.
    EXPECT_EQ(timers.pendingCount(), 0);
}

TEST(HttpClientTest, FreshConnectionNeitherReusesNorKeepsOne)
{
    ConnectionCountingServer server;
    // Finishes one request and says whether the whole "ok" came back, so the counts below are read
    // with no request under way.
    const auto get = [&](bool fresh) {
        const auto outcome = finishTask(HttpClient().get(server.url(), {.freshConnection = fresh}));
        return outcome && outcome->ok() && outcome->value().body == "ok";
    };
    ASSERT_TRUE(get(false));
    ASSERT_TRUE(get(false));
    EXPECT_EQ(server.accepted, 1); // kept alive and reused
    // The connection stays open after both answers; it is the one that must outlive the fresh
    // requests.
    ASSERT_TRUE(waitUntil([&] { return server.open == 1; }));

    // The first round brings the accepted count to 2 and the second to 3, while the open count
    // returns to 1, the kept connection.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(get(true));
        EXPECT_EQ(server.accepted, 2 + i) << "a fresh request opens a connection of its own";
        ASSERT_TRUE(waitUntil([&] { return server.open == 1; })) << "and closes it afterwards";
    }
    ASSERT_TRUE(get(false));
    EXPECT_EQ(server.accepted, 3) << "the kept-alive connection is still there for the others";

    // Over https too (nobody listens there: a failure of its own, not a refusal to try).
    const auto https = finishTask(HttpClient().get(QUrl("https://127.0.0.1:1/health"), {.freshConnection = true}));
    ASSERT_TRUE(https.has_value());
    EXPECT_FALSE(https->ok());
    // In Qt a null QString equals an empty one, so this asks for a text with something in it.
    EXPECT_NE(https->error(), QString());
}

TEST(HttpClientTest, OneManagerPerThread)
{
    LoopbackHttpServer server;
    server.setRoute("/ok", {.body = "ok"});
    // The address is kept as the manager's identity for the comparisons below.
    QNetworkAccessManager* gui = &HttpClient::threadManager();
    int finishedOnGui = 0;
    // The context of the connection. Declared after the count it changes, it is destroyed first,
    // so the signal is cut off before that variable goes.
    QObject counter;
    QObject::connect(gui, &QNetworkAccessManager::finished, &counter, [&finishedOnGui] { ++finishedOnGui; });
    // Both are under way together and must finish on the same manager, which the count of 2
    // confirms.
    auto first = startTask(HttpClient().get(QUrl(server.baseUrl() + "/ok")));
    auto second = startTask(HttpClient().get(QUrl(server.baseUrl() + "/ok")));
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_TRUE((*first)->ok() && (*second)->ok());
    EXPECT_EQ(finishedOnGui, 2);
    EXPECT_EQ(&HttpClient::threadManager(), gui);

    // Another thread gets a manager of its own, which goes when the thread ends.
    QNetworkAccessManager* other = nullptr;
    // Becomes null when the manager is deleted. The raw pointer cannot tell that and is only
    // compared, never followed, once the thread has ended.
    QPointer<QNetworkAccessManager> otherGuard;
    int otherStatus = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        other = &HttpClient::threadManager();
        otherGuard = other;
        // A thread made with QThread::create runs just this function, so it needs a loop of its
        // own for network events to arrive.
        QEventLoop loop;
        // Ends the loop after five seconds if no answer comes, well inside the ten seconds that
        // the test waits for the thread.
        QTimer::singleShot(5s, &loop, &QEventLoop::quit);
        HttpClient().get(QUrl(server.baseUrl() + "/ok")).then([&](Outcome<HttpResponse> outcome) {
            // Keeps the endings apart: 200 is the answer, -1 a failure, and 0 means that the
            // callback never ran.
            otherStatus = outcome ? outcome->status : -1;
            loop.quit();
        });
        loop.exec();
    }));
    thread->start();
    // Blocks without handling events on this thread, so it relies on a server that can answer
    // without this thread's event loop. It also lets the checks below read the variables the
    // thread wrote.
    ASSERT_TRUE(thread->wait(10'000));
    EXPECT_EQ(otherStatus, 200);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, gui);
    EXPECT_TRUE(otherGuard.isNull());
    // Still 2: the other thread's request did not pass through this thread's manager.
    EXPECT_EQ(finishedOnGui, 2);
}

} // namespace
