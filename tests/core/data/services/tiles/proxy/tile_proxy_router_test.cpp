// The URL protocol of the tile proxy over a real loopback socket: request checks, the
// safe-form refusals and the pass-through answers.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Sends HTTP requests to a proxy on loopback and checks status, body and headers, along with what
// the upstream got to see. Refused requests must leave the upstream untouched, while pass-through
// tests first set an upstream route and then fetch it as a tile. GoogleTest builds a new fixture
// for each test, so every test has its own proxy and upstream, and the exact request counts rely
// on that. The last test writes to a socket by hand because it needs two requests on one
// connection.
class TileProxyRouterTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a proxy
    // that did not start.
    void SetUp() override
    {
        ASSERT_EQ(proxy.start().error(), QString());
        ASSERT_NE(proxy.port(), 0);
    }
    ProxyHarness proxy;
};

struct RefusalCase {
    const char* name;
    QByteArray target; // "{up}" stands for the loopback upstream's base URL, percent-encoded
    int status;
    QByteArray body;
};

QByteArray expand(const QByteArray& target, const QString& upstreamBase)
{
    // replace() changes the array in place, hence the copy. Encoding the whole URL keeps its
    // reserved characters from being read as part of the proxy's own query.
    QByteArray out = target;
    return out.replace("{up}", QUrl::toPercentEncoding(upstreamBase));
}

TEST_F(TileProxyRouterTest, RequestChecksAnswerBeforeAnyTileWork)
{
    const RefusalCase cases[] = {
        {"missing url", "/tiles/3/2/1.png", 400, "Bad Request: Missing URL parameter"},
        {"empty url", "/tiles/3/2/1.png?url=", 400, "Bad Request: Missing URL parameter"},
        {"foreign origin", "/tiles/3/2/1.png?url=http%3A%2F%2F127.0.0.2%3A9%2Ft.png", 403,
         "Forbidden: upstream not allowed"},
        {"same host other port", "/tiles/3/2/1.png?url=http%3A%2F%2F127.0.0.1%3A1%2Ft.png", 403,
         "Forbidden: upstream not allowed"},
        {"file scheme", "/tiles/3/2/1.png?url=file%3A%2F%2F%2Fetc%2Fpasswd", 403, "Forbidden: upstream not allowed"},
        {"qrc scheme", "/tiles/3/2/1.png?url=qrc%3A%2Fx.png", 403, "Forbidden: upstream not allowed"},
        {"user info hides the host", "/tiles/3/2/1.png?url=http%3A%2F%2F127.0.0.1%40127.0.0.2%2Ft.png", 403,
         "Forbidden: upstream not allowed"},
        {"unknown route", "/nothing/1/2/3.png?url={up}", 404, "Route not found"},
        {"no extension", "/tiles/1/2/3?url={up}", 404, "Route not found"},
        {"too many segments", "/tiles/1/2/3/4.png?url={up}", 404, "Route not found"},
        {"terrain without handler", "/terrain-dem/1/2/3.png?url={up}", 404, "Route not found"},
        {"productivity without handler", "/productivity/1/2/3.png?sst=&chl=&agg=&fish=x", 404, "Route not found"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WireResponse response = proxyGet(proxy.port(), expand(c.target, proxy.upstream.baseUrl() + "/t.png"));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
        // Without this header a browser does not let a page from another origin read the refusal.
        EXPECT_FALSE(response.hasHeader("Access-Control-Allow-Origin"));
    }
    // Checked after the whole table: no row reached the upstream or left a download counted.
    EXPECT_EQ(proxy.upstream.requestCount(), 0);
    EXPECT_EQ(proxy.service->inFlightCountNotifier().value(), 0);
}

TEST_F(TileProxyRouterTest, RefusesForeignHostHeadersAndOtherMethods)
{
    const quint16 port = proxy.port();
    // The URL is on the allowed upstream, so the refusals below come from the Host header alone.
    const QByteArray target = "/tiles/1/1/1.png?" + urlParam(proxy.upstreamUrl("/t.png"));
    // DNS rebinding: a page on another name that resolves to 127.0.0.1.
    EXPECT_EQ(proxyGet(port, target, "evil.example:" + QByteArray::number(port)).status, 403);
    // The Host header has to be the literal address with the actual port: the name localhost, a
    // missing port and a wrong port are each refused, the last even for /health.
    EXPECT_EQ(proxyGet(port, target, "localhost:" + QByteArray::number(port)).status, 403);
    EXPECT_EQ(proxyGet(port, target, "127.0.0.1").status, 403);
    EXPECT_EQ(proxyGet(port, "/health", "127.0.0.1:1").status, 403);
    // Another method is answered like an unknown route, with 404, although GET on the same path
    // gives 200.
    ProxyClient post(port, "/health", {}, "POST");
    EXPECT_EQ(post.wait().status, 404);
    EXPECT_EQ(proxy.upstream.requestCount(), 0);

    const WireResponse health = proxyGet(port, "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "OK");
}

struct PassThroughCase {
    const char* name;
    QByteArray ext;
    int upstreamStatus;
    int status;
    QByteArray contentType;
};

TEST_F(TileProxyRouterTest, PassThroughAnswersByUpstreamOutcome)
{
    // The extension picks the content type whatever its letter case, as "MVT" shows, and an
    // upstream 202 reaches the client as 200. Only pbf turns an upstream 404 into an empty 204;
    // mvt shares its content type but fails with 503.
    const PassThroughCase cases[] = {
        {"png tile", "png", 200, 200, "image/png"},
        {"pbf tile", "pbf", 200, 200, "application/x-protobuf"},
        {"mvt tile", "MVT", 200, 200, "application/x-protobuf"},
        {"jpeg tile", "jpeg", 200, 200, "image/jpeg"},
        {"other extension", "webp", 200, 200, "application/octet-stream"},
        {"accepted body", "png", 202, 200, "image/png"},
        {"missing pbf is an empty tile", "pbf", 404, 204, ""},
        {"missing png", "png", 404, 503, "text/plain; charset=utf-8"},
        {"upstream error", "png", 500, 503, "text/plain; charset=utf-8"},
        {"missing mvt is not pbf", "mvt", 404, 503, "text/plain; charset=utf-8"},
    };
    int n = 0;
    for (const PassThroughCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own upstream path (/case1, /case2 and so on), so a tile cached for an
        // earlier row with the same extension cannot answer for it.
        const QByteArray path = "/case" + QByteArray::number(++n);
        HttpRoute route;
        route.status = c.upstreamStatus;
        // The path in the body makes an answer meant for another row show up as a mismatch.
        route.body = "tile bytes " + path;
        proxy.upstream.setRoute(path, route);
        const WireResponse response = proxy.getTile("/tiles/4/5/6." + c.ext, path);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-type"), c.contentType);
        if (c.status == 200) {
            EXPECT_EQ(response.body, route.body);
            EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
            EXPECT_EQ(response.header("Cache-Control"), "max-age=60");
        } else if (c.status == 204) {
            EXPECT_TRUE(response.body.isEmpty());
            EXPECT_FALSE(response.hasHeader("Access-Control-Allow-Origin"));
        } else {
            EXPECT_EQ(response.body, "Service Unavailable: upstream tile fetch failed");
            EXPECT_EQ(response.header("Retry-After"), "5");
        }
    }
}

TEST_F(TileProxyRouterTest, UpstreamQueryTravelsEncodedAndRawAmpersandCutsIt)
{
    HttpRoute route;
    route.body = "q";
    proxy.upstream.setRoute("/q", route);
    const QByteArray base = "/tiles/1/1/1.png?url=" + proxy.upstream.baseUrl().toUtf8();
    // The encoded %26 stays inside the url value and is decoded once, so the upstream sees both
    // layer and date.
    EXPECT_EQ(proxyGet(proxy.port(), base + "/q?layer%3DA%26date%3DB").status, 200);
    // Here the raw & ends the url value: date=D becomes a parameter of the proxy request and never
    // reaches the upstream.
    EXPECT_EQ(proxyGet(proxy.port(), base + "/q?layer=C&date=D").status, 200);
    const QList<RecordedRequest> seen = proxy.upstream.requests();
    // Fatal on purpose, because the lines below index into the list.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].target, "/q?layer=A&date=B");
    EXPECT_EQ(seen[1].target, "/q?layer=C");
}

TEST_F(TileProxyRouterTest, SecondRequestIsServedFromTheCache)
{
    HttpRoute route;
    route.body = QByteArray(100 * 1024, 'x'); // streamed in chunks, not inline
    proxy.upstream.setRoute("/big.png", route);
    const WireResponse first = proxy.getTile("/tiles/2/1/1.png", "/big.png");
    const WireResponse second = proxy.getTile("/tiles/2/1/1.png", "/big.png");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, route.body);
    // Body and completeness are checked on the second answer, the one that comes from the cache.
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(proxy.upstream.requestCount("/big.png"), 1);
}

} // namespace

namespace {

TEST_F(TileProxyRouterTest, AnswersLeaveInRequestOrderOnOneConnection)
{
    HttpRoute slow;
    slow.body = "slow tile body";
    proxy.upstream.setRoute("/slow.png", slow);
    // The gate must exist before the request is written, or the download could finish before the
    // second request is sent.
    LoopbackRouteGate download = proxy.upstream.gate("/slow.png");
    // The port has to be the proxy's own, or both requests would be refused with 403.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(proxy.port()) + "\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), proxy.port());
    QByteArray received;
    // Bytes are collected as they arrive, which needs the event loop that the waits below keep
    // running.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // The second request is answered at once, the first only when its download ends.
    socket.write("GET /tiles/3/3/3.png?" + urlParam(proxy.upstreamUrl("/slow.png")) + " HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(download.waitForHeld());
    // Only this last request asks for the connection to be closed, so the disconnect awaited below
    // marks the end of both answers.
    socket.write("GET /health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    // Once a later connection is answered, the worker has read the second request too.
    ASSERT_TRUE(waitUntil([&] { return socket.bytesToWrite() == 0; }));
    ASSERT_EQ(proxyGet(proxy.port(), "/health").status, 200);
    EXPECT_TRUE(received.isEmpty()) << "the health answer waits behind the tile";
    download.release();
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    // Picks up bytes still buffered in the socket after the disconnect.
    received += socket.readAll();
    const qsizetype tile = received.indexOf("slow tile body");
    // The blank line before OK ties the match to the start of a body, so the "OK" in a "200 OK"
    // status line is not mistaken for it.
    const qsizetype health = received.lastIndexOf("\r\n\r\nOK");
    // indexOf gives -1 for a missing text, and a missing tile would then pass the order check
    // below.
    ASSERT_GE(tile, 0);
    ASSERT_GE(health, 0);
    EXPECT_LT(tile, health);
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n"));
}

} // namespace
