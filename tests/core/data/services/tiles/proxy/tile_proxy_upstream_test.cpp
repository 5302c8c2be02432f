// What the proxy does with hostile or broken upstreams, through a real loopback socket: bodies
// that fail their content coding or framing are failures and never cached, and a hung upstream
// holds only its own share of the downloads.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/core/data/services/tiles/support/tile_fixtures.h"
#include "tests/support/test_support.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

using TileFixtures::compressed;

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(23);
    for (char& byte : bytes)
        byte = char(generator.bounded(16)); // compresses, but not to nothing
    return bytes;
}

constexpr qint64 kBodyCap = 1024 * 1024;

class TileProxyUpstreamTest : public ::testing::Test {
protected:
    TileProxyUpstreamTest()
        : proxy([this](TileProxyOptions& options) {
            options.maxBodyBytes = kBodyCap;
            options.upstreamBaseUrls.append(other.baseUrl());
        })
    {
    }
    void SetUp() override { ASSERT_EQ(proxy.start().error(), QString()); }

    LoopbackHttpServer other; // a second upstream origin
    ProxyHarness proxy;
};

struct BodyCase {
    const char* name;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qsizetype cutAt = -1; // close the connection after this many body bytes
    QByteArray served{};  // the tile answered; empty: 503 and nothing cached
};

TEST_F(TileProxyUpstreamTest, BodiesThatDoNotDecodeWholeAreFailuresAndNotCached)
{
    const QByteArray tile = noise(200 * 1024);
    const QByteArray gzip = compressed(tile, 31);
    const QByteArray zlib = compressed(tile, 15);
    const QByteArray gzipBomb = compressed(QByteArray(kBodyCap + 1, '\0'), 31);
    // A PNG tile in two chunks; then the same with the second chunk's size line garbled.
    const QByteArray png = uniformTilePng(10, 20, 30, 255);
    const QByteArray chunks = "64\r\n" + png.left(100) + "\r\n" + QByteArray::number(png.size() - 100, 16) + "\r\n"
                              + png.mid(100) + "\r\n0\r\n\r\n";
    const QByteArray brokenChunks = "64\r\n" + png.left(100) + "\r\nZZ\r\n" + png.mid(100) + "\r\n0\r\n\r\n";
    // Formats without an end marker of their own (JSON, a vector tile): only the framing says
    // whether they came whole.
    QByteArray json = "{\"values\":[";
    for (int i = 0; json.size() < 3000; ++i)
        json += QByteArray::number(i) + ",";
    json += "0]}";
    const QByteArray vector = noise(4000);
    const auto chunked = [](const QByteArray& body) {
        return QByteArray::number(1000, 16) + "\r\n" + body.left(1000) + "\r\n"
               + QByteArray::number(body.size() - 1000, 16) + "\r\n" + body.mid(1000) + "\r\n0\r\n\r\n";
    };
    const QByteArray jsonChunks = chunked(json);
    const QByteArray vectorChunks = chunked(vector);
    // Cut inside the second chunk: its size line and 500 bytes of its data arrived.
    const auto insideSecond = [](const QByteArray& chunks) {
        return chunks.indexOf("\r\n", 3 + 2 + 1000 + 2) + 2 + 500;
    };
    const QByteArray jsonBrokenSize = "64\r\n" + json.left(100) + "\r\nZZ\r\n" + json.mid(100) + "\r\n0\r\n\r\n";
    const BodyCase cases[] = {
        {"gzip", {{"Content-Encoding", "gzip"}}, gzip, -1, tile},
        {"deflate in its zlib wrapping", {{"Content-Encoding", "deflate"}}, zlib, -1, tile},
        {"bare deflate", {{"Content-Encoding", "deflate"}}, compressed(tile, -15), -1, tile},
        {"no coding", {}, tile, -1, tile},
        {"gzip that is not gzip", {{"Content-Encoding", "gzip"}}, "\x1f\x8b not gzip at all"},
        {"deflate that is not deflate", {{"Content-Encoding", "deflate"}}, "not deflate either"},
        {"gzip cut in half", {{"Content-Encoding", "gzip"}}, gzip.left(gzip.size() / 2)},
        {"deflate cut in half", {{"Content-Encoding", "deflate"}}, zlib.left(zlib.size() / 2)},
        {"gzip with bytes after its end", {{"Content-Encoding", "gzip"}}, gzip + "trailing"},
        {"gzip bomb past the body cap", {{"Content-Encoding", "gzip"}}, gzipBomb},
        {"a coding not asked for", {{"Content-Encoding", "br"}}, tile},
        {"body cut before its length", {}, tile, 1000},
        {"chunked", {{"Transfer-Encoding", "chunked"}}, chunks, -1, png},
        {"chunked framing broken after one chunk",
         {{"Transfer-Encoding", "chunked"}},
         brokenChunks,
         brokenChunks.size()},
        {"a PNG cut short", {}, png.left(png.size() - 20)},
        {"JSON in chunks", {{"Transfer-Encoding", "chunked"}}, jsonChunks, -1, json},
        {"JSON cut inside a chunk", {{"Transfer-Encoding", "chunked"}}, jsonChunks, insideSecond(jsonChunks)},
        {"JSON with a chunk size that is none",
         {{"Transfer-Encoding", "chunked"}},
         jsonBrokenSize,
         jsonBrokenSize.size()},
        {"vector tile in chunks", {{"Transfer-Encoding", "chunked"}}, vectorChunks, -1, vector},
        {"vector tile cut inside a chunk",
         {{"Transfer-Encoding", "chunked"}},
         vectorChunks,
         insideSecond(vectorChunks)},
    };
    ASSERT_LT(gzipBomb.size(), 10 * 1024); // small on the wire, too large decoded
    int n = 0;
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = "/body" + QByteArray::number(++n) + ".png";
        HttpRoute route;
        route.headers = c.headers;
        route.body = c.body;
        route.truncateBodyAt = c.cutAt;
        proxy.upstream.setRoute(path, route);
        // The network layer may ask a second time itself when a connection ends early.
        int asked[2] = {};
        for (int attempt = 0; attempt < 2; ++attempt) {
            const WireResponse answer = proxy.getTile("/tiles/4/" + QByteArray::number(n) + "/1.png", path);
            if (c.served.isEmpty()) {
                EXPECT_EQ(answer.status, 503);
                EXPECT_EQ(answer.body, "Service Unavailable: upstream tile fetch failed");
            } else {
                EXPECT_EQ(answer.status, 200);
                EXPECT_TRUE(answer.body == c.served) << answer.body.size();
            }
            asked[attempt] = proxy.upstream.requestCount(path);
        }
        // A failure is not stored: the second request asked the upstream again. A tile is.
        if (c.served.isEmpty()) {
            EXPECT_GT(asked[1], asked[0]);
        } else {
            EXPECT_EQ(asked[1], 1);
        }
    }
}

TEST_F(TileProxyUpstreamTest, HungOriginDelaysNoOtherOriginAndItsQueueTimesOut)
{
    HttpRoute hang;
    hang.hang = true;
    std::vector<std::unique_ptr<ProxyClient>> hung;
    for (int i = 0; i < 10; ++i) {
        const QByteArray path = "/hang" + QByteArray::number(i) + ".png";
        proxy.upstream.setRoute(path, hang);
        hung.push_back(std::make_unique<ProxyClient>(proxy.port(), "/tiles/5/" + QByteArray::number(i) + "/1.png?"
                                                                       + urlParam(proxy.upstreamUrl(path))));
    }
    // Six downloads of the hung origin run; the other four wait for its share.
    ASSERT_TRUE(waitUntil([&] { return proxy.upstream.requestCount() == 6; }));

    HttpRoute tile;
    tile.body = "healthy origin";
    other.setRoute("/t.png", tile);
    const WireResponse healthy = proxyGet(proxy.port(), "/tiles/5/9/9.png?" + urlParam(other.baseUrl() + "/t.png"));
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(healthy.body, "healthy origin");
    EXPECT_EQ(proxy.upstream.requestCount(), 6);

    // Each request's time-out runs from when it was asked for, waiting included: all ten end
    // together, none waits a second time-out after a slot came free.
    proxy.timers.advance(proxy.options.downloadTimeout.count());
    for (auto& client : hung) {
        const WireResponse answer = client->wait();
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.header("Retry-After"), "5");
    }
}

} // namespace
