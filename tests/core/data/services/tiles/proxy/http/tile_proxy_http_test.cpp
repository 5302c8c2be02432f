// The proxy's HTTP/1.1 connection layer on a real loopback socket: one answer per request as
// the protocol says, heads and bodies refused without reading them, time limits and the
// connection cap.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/core/data/services/tiles/support/raw_http_connection.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Starts a fresh proxy for every test and builds raw requests for it. Derived fixtures only change
// the options.
class TileProxyHttpTest : public ::testing::Test {
protected:
    // The adjustment goes to the harness at construction, before SetUp starts the proxy, so that
    // changed limits are in force from the first connection.
    explicit TileProxyHttpTest(std::function<void(TileProxyOptions&)> adjust = {}) : proxy(std::move(adjust)) {}

    // A failure here is fatal, so the test body does not run without a proxy.
    void SetUp() override { ASSERT_EQ(proxy.start().error(), QString()); }

    // The port is read on each call, because it is only settled once the proxy has started.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(proxy.port()); }
    QByteArray expand(QByteArray request) const { return request.replace("{host}", host()); }
    // Closes the connection once everything before it was answered.
    QByteArray lastRequest() const
    {
        return "GET /health HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
    }

    ProxyHarness proxy;
};

struct ExchangeCase {
    const char* name;
    QByteArray requests;          // "{host}" stands for the right Host value
    QList<int> statuses;          // every answer, in order; the closing request's when it is answered
    // Positions in the list of answers. The parser needs them because a HEAD answer announces a
    // length but no body follows, which the bytes alone do not tell.
    QList<int> headAnswers{};     // answers to HEAD requests (no body)
    QByteArray firstBody{};       // the first answer's body, when checked
    QByteArray firstConnection{}; // its "Connection" header
};

TEST_F(TileProxyHttpTest, EveryRequestGetsOneAnswerAsHttp11Says)
{
    // 17408 bytes, so this one line or target is already past the 16384 byte limit.
    const QByteArray fill(17 * 1024, 'a');
    QByteArray manyLines = "GET /health HTTP/1.1\r\nHost: {host}\r\n";
    // With Host this makes 102 lines but well under 2 KiB, so the refusal can only come from the
    // number of lines and not from the size of the head.
    for (int i = 0; i < 101; ++i)
        manyLines += "X-Line-" + QByteArray::number(i) + ": 1\r\n";
    manyLines += "\r\n";
    // The final 200 in a status list belongs to the closing request. Where it is absent, the proxy
    // has closed the connection after its answer and the closing request stays unanswered.
    const ExchangeCase cases[] = {
        {"pipelined requests in order",
         "GET /health HTTP/1.1\r\nHost: {host}\r\n\r\nGET /nothing HTTP/1.1\r\nHost: {host}\r\n\r\n",
         {200, 404, 200},
         {},
         "OK"},
        // Only GET is served; the answer to HEAD is GET's head (its length included), no body.
        {"HEAD has no body", "HEAD /health HTTP/1.1\r\nHost: {host}\r\n\r\n", {404, 200}, {0}, ""},
        {"POST without a body keeps its answer",
         "POST /health HTTP/1.1\r\nHost: {host}\r\n\r\n",
         {404, 200},
         {},
         "Route not found"},
        {"HTTP/1.0 closes after its answer", "GET /health HTTP/1.0\r\nHost: {host}\r\n\r\n", {200}, {}, "OK", "close"},
        {"HTTP/1.0 asking to be kept alive",
         "GET /health HTTP/1.0\r\nHost: {host}\r\nConnection: keep-alive\r\n\r\n",
         {200, 200},
         {},
         "OK",
         "keep-alive"},
        {"two Host lines, the right one first",
         "GET /health HTTP/1.1\r\nHost: {host}\r\nHost: evil.example\r\n\r\n",
         {400},
         {},
         "Bad Request",
         "close"},
        {"Content-Length with Transfer-Encoding",
         "GET /health HTTP/1.1\r\nHost: {host}\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         {400},
         {},
         "Bad Request",
         "close"},
        {"a body is refused unread",
         "POST /health HTTP/1.1\r\nHost: {host}\r\nContent-Length: 5\r\n\r\nhello",
         {413},
         {},
         "Payload Too Large",
         "close"},
        {"a chunked body too",
         "GET /health HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         {413},
         {},
         "Payload Too Large",
         "close"},
        {"switching protocols gets one answer",
         "GET /health HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         {200},
         {},
         "OK",
         "close"},
        {"a head past 16 KiB",
         "GET /health HTTP/1.1\r\nHost: {host}\r\nX-Fill: " + fill + "\r\n\r\n",
         {431},
         {},
         "Request Header Fields Too Large",
         "close"},
        {"a target past 16 KiB",
         "GET /health?" + fill + " HTTP/1.1\r\nHost: {host}\r\n\r\n",
         {431},
         {},
         "Request Header Fields Too Large",
         "close"},
        {"too many header lines", manyLines, {431}, {}, "Request Header Fields Too Large", "close"},
        {"not HTTP", "HELLO THERE\r\n\r\n", {400}, {}, "Bad Request", "close"},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpConnection connection(proxy.port());
        // The case and the closing request go out together, so whatever the proxy leaves unread of
        // a refused body would show up as an extra answer.
        ASSERT_TRUE(connection.send(expand(c.requests) + lastRequest()));
        // Reading up to the close shows all that was sent, including an answer too many.
        ASSERT_TRUE(connection.readUntilClosed());
        QByteArray rest;
        const QList<WireResponse> answers = parseAnswers(connection.received(), c.headAnswers, &rest);
        QList<int> statuses;
        for (const WireResponse& answer : answers)
            statuses.append(answer.status);
        EXPECT_EQ(statuses, c.statuses);
        // Bytes that belong to no complete answer, such as a body sent after a HEAD answer, would
        // be left over here.
        EXPECT_TRUE(rest.isEmpty()) << rest.left(200).toStdString();
        // The status comparison above does not stop the test, so an empty list has to be skipped
        // before answers[0] is used.
        if (answers.isEmpty())
            continue;
        EXPECT_EQ(answers[0].body, c.firstBody);
        if (!c.firstConnection.isEmpty()) {
            EXPECT_EQ(answers[0].header("Connection").toLower(), c.firstConnection);
        }
        if (c.headAnswers.contains(0)) {
            EXPECT_EQ(answers[0].header("Content-Length"), "15"); // "Route not found"
        }
    }
    // None of the refused requests may have harmed the proxy: a new connection is still served.
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
}

class TileProxyTimeLimitTest : public TileProxyHttpTest {
protected:
    // Both limits are set here so that the times in the tests do not depend on the defaults.
    TileProxyTimeLimitTest()
        : TileProxyHttpTest([](TileProxyOptions& options) {
            options.httpLimits.headerTimeout = 10s;
            options.httpLimits.idleTimeout = 30s;
        })
    {
    }

    // Moves the clock on and lets the once-a-second sweep run; then waits until the worker has
    // handled it (a request on a new connection is read after the sweep posted before it).
    void passTime(std::chrono::milliseconds elapsed)
    {
        // The clock has to move before the timers fire, because the sweep compares each connection
        // with the time it finds then. The timers always advance by one second, enough for one
        // sweep however far the clock jumped.
        proxy.clock.advanceMillis(elapsed.count());
        proxy.timers.advance(1000);
        ASSERT_EQ(proxyGet(proxy.port(), "/health").status, 200);
    }
};

struct StallCase {
    const char* name;
    QByteArray sent;  // then nothing more
    bool readsAnswer; // a whole request: read its answer first
    // This and the next field are times on the proxy's test clock, counted from the last thing the
    // connection did, not real waiting time.
    std::chrono::milliseconds stillOpenAt;
    std::chrono::milliseconds closedAt;
};

TEST_F(TileProxyTimeLimitTest, StalledConnectionsAreClosed)
{
    // The first three never complete a head and fall under the 10 s limit, even when some bytes
    // have arrived. The last has had its answer and falls under the 30 s idle limit. Each is
    // checked one second before its limit and again at the limit.
    const StallCase cases[] = {
        {"connected, sends nothing", "", false, 9s, 10s},
        {"a head that stops half-way", "GET /health HTTP/1.1\r\nHo", false, 9s, 10s},
        {"a head dripping too slowly", "GET /health HTTP/1.1\r\nHost: {host}\r\nX-A: 1\r\n", false, 9s, 10s},
        {"kept alive after its answer", "GET /health HTTP/1.1\r\nHost: {host}\r\n\r\n", true, 29s, 30s},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpConnection stalled(proxy.port());
        ASSERT_TRUE(stalled.send(expand(c.sent)));
        // Either branch makes sure the proxy has taken in the connection before the clock moves.
        // Otherwise its time might start from the later clock value, and it would be closed too
        // late.
        if (c.readsAnswer)
            ASSERT_TRUE(stalled.readAnswers(1));
        else
            ASSERT_EQ(proxyGet(proxy.port(), "/health").status, 200); // its bytes were read
        passTime(c.stillOpenAt);
        EXPECT_FALSE(stalled.peerClosed());
        // Only the difference is added, as the clock already stands at stillOpenAt: 10 s − 9 s = 1
        // s.
        passTime(c.closedAt - c.stillOpenAt);
        // The close still has to travel through the socket, hence up to two seconds of real time.
        EXPECT_TRUE(stalled.peerClosed(2s));
    }
}

TEST_F(TileProxyTimeLimitTest, ConnectionWaitingForItsAnswerIsNotIdle)
{
    HttpRoute tile;
    tile.body = "late tile";
    proxy.upstream.setRoute("/late.png", tile);
    // The gate is set before the request is sent, so the upstream cannot answer too early.
    LoopbackRouteGate download = proxy.upstream.gate("/late.png");
    RawHttpConnection waiting(proxy.port());
    ASSERT_TRUE(waiting.send("GET /tiles/2/1/1.png?" + urlParam(proxy.upstreamUrl("/late.png"))
                             + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    // Once the upstream holds the download, the proxy has read the request and owes an answer.
    ASSERT_TRUE(download.waitForHeld());
    // Twice the idle limit and six times the head limit, so neither may be applied to a connection
    // that waits for its tile.
    passTime(60s);
    EXPECT_FALSE(waiting.peerClosed());
    download.release();
    ASSERT_TRUE(waiting.readAnswers(1));
    // value(0) gives a default answer when nothing was parsed, so the comparison fails instead of
    // reading out of range.
    EXPECT_EQ(parseAnswers(waiting.received()).value(0).body, "late tile");
}

// A cap of four keeps the number of connections a test must open small.
class TileProxyConnectionCapTest : public TileProxyHttpTest {
protected:
    TileProxyConnectionCapTest()
        : TileProxyHttpTest([](TileProxyOptions& options) { options.httpLimits.maxConnections = 4; })
    {
    }
};

TEST_F(TileProxyConnectionCapTest, NewConnectionTakesThePlaceOfTheOneIdleLongest)
{
    // Kept-alive connections, each through one whole exchange before the next one starts.
    std::vector<std::unique_ptr<RawHttpConnection>> connections;
    // received() still holds the earlier answers, so the wait is for one more than the count so
    // far. Returning only after the answer also fixes the order in which connections became idle.
    const auto exchange = [&](RawHttpConnection& connection) {
        const int before = int(parseAnswers(connection.received()).size());
        return connection.send("GET /health HTTP/1.1\r\nHost: " + host() + "\r\n\r\n")
               && connection.readAnswers(before + 1);
    };
    const auto open = [&] {
        connections.push_back(std::make_unique<RawHttpConnection>(proxy.port()));
        return exchange(*connections.back());
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(open());
    // The cap is reached: a fifth is served, and the connection idle longest made room.
    ASSERT_TRUE(open());
    // The first connection finished its exchange before the others and so has been idle longest.
    EXPECT_TRUE(connections[0]->peerClosed(2s));
    // One used since then is kept over one that sat idle.
    ASSERT_TRUE(exchange(*connections[1]));
    // After the exchange on connection 1 the order from longest idle is 2, 3, 4, 1, so the sixth
    // connection displaces 2.
    ASSERT_TRUE(open());
    EXPECT_TRUE(connections[2]->peerClosed(2s));
    // The four survivors fill the cap exactly: one connection made room for each new one, not
    // more.
    for (int i : {1, 3, 4, 5})
        EXPECT_FALSE(connections[size_t(i)]->peerClosed()) << i;
}

TEST_F(TileProxyConnectionCapTest, WhenEveryConnectionIsBusyANewOneIsToldToComeBack)
{
    std::vector<LoopbackRouteGate> downloads;
    std::vector<std::unique_ptr<RawHttpConnection>> busy;
    // Each round ties up one connection with its own held download, until all four places are
    // taken.
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = "/slow" + QByteArray::number(i) + ".png";
        HttpRoute tile;
        tile.body = "slow " + QByteArray::number(i);
        proxy.upstream.setRoute(path, tile);
        downloads.push_back(proxy.upstream.gate(path));
        busy.push_back(std::make_unique<RawHttpConnection>(proxy.port()));
        // Connection: close lets readUntilClosed end later, once the tile has been delivered.
        ASSERT_TRUE(busy.back()->send("GET /tiles/3/1/1.png?" + urlParam(proxy.upstreamUrl(path))
                                      + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n"));
        ASSERT_TRUE(downloads.back().waitForHeld()); // its request was read
    }
    // None of the four is idle, so none may be displaced, and the newcomer gets a complete answer
    // instead of a bare disconnect.
    const WireResponse refused = proxyGet(proxy.port(), "/health");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Service Unavailable: too many connections");
    EXPECT_EQ(refused.header("Retry-After"), "1");
    EXPECT_EQ(refused.header("Connection"), "close");

    for (LoopbackRouteGate& download : downloads)
        download.release();
    for (int i = 0; i < 4; ++i) {
        // The refusal must not have disturbed the waiting connections: each still gets the body of
        // its own path.
        ASSERT_TRUE(busy[size_t(i)]->readUntilClosed());
        EXPECT_EQ(parseAnswers(busy[size_t(i)]->received()).value(0).body, "slow " + QByteArray::number(i));
    }
    // The four have closed by now, so a new connection finds room again.
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
}

} // namespace
