// Reading of proxy request targets and of the allowed upstream origins.
#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/upstream/upstream_allowlist.h"

#include <gtest/gtest.h>

namespace {

// Table-driven checks of pure text handling, with no socket or running proxy involved. Request
// targets and query strings go through TileProxyRequest, and what it read is compared with the
// expected text; candidate URLs go through one UpstreamAllowlist, whose verdict is compared with a
// flag. SCOPED_TRACE names the row that failed, and since the rows use EXPECT, the rest of a table
// still runs.
struct PathCase {
    const char* name;
    const char* path;
    const char* route; // "" when the path has no tile form
    const char* z;
    const char* y;
    const char* ext;
};

TEST(TileProxyRequestTest, TilePathsSplitIntoSegments)
{
    // The last dot ends y: "7.tile.png" gives y "7.tile" and ext "png". The segment between z and
    // y, 2 in most rows, is not compared.
    const PathCase cases[] = {
        {"plain", "/tiles/3/2/1.png", "tiles", "3", "1", "png"},
        {"y keeps its inner dots", "/tiles/3/2/7.tile.png", "tiles", "3", "7.tile", "png"},
        {"segments stay text", "/productivity/a/1/2.png", "productivity", "a", "2", "png"},
        {"no extension", "/tiles/3/2/1", "", "", "", ""},
        {"empty y", "/tiles/3/2/.png", "", "", "", ""},
        {"empty extension", "/tiles/3/2/1.", "", "", "", ""},
        {"empty segment", "/tiles//2/1.png", "", "", "", ""},
        {"too few segments", "/tiles/2/1.png", "", "", "", ""},
        {"health is not a tile", "/health", "", "", "", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TileProxyRequest request = TileProxyRequest::parse("GET", QString::fromUtf8(c.path), {});
        // QString treats null and empty as equal, so a path without tile form may yield either.
        EXPECT_EQ(request.route(), QString::fromUtf8(c.route));
        EXPECT_EQ(request.z(), QString::fromUtf8(c.z));
        EXPECT_EQ(request.y(), QString::fromUtf8(c.y));
        EXPECT_EQ(request.ext(), QString::fromUtf8(c.ext));
    }
    EXPECT_TRUE(TileProxyRequest::parse("GET", QStringLiteral("/health"), {}).isHealth());
    // The zoom is judged as text: "0" is not counted, while "00" is, although both are zero as
    // numbers.
    EXPECT_FALSE(TileProxyRequest::parse("GET", QStringLiteral("/tiles/0/0/0.png"), {}).counted());
    EXPECT_TRUE(TileProxyRequest::parse("GET", QStringLiteral("/tiles/00/0/0.png"), {}).counted());
}

TEST(TileProxyRequestTest, QueryIsReadTheStandardWay)
{
    const auto query = TileProxyRequest::parseQuery(
        "url=https%3A%2F%2Fa.test%2Fx%3Flayer%3DA%26date%3DB&maskMin=32&maskMin=33&sp=a+b%2Bc&empty=&bare&%6Bey=v");
    // Pairs are split before percent-decoding, so the %26 inside url becomes part of its value
    // instead of starting a new pair.
    EXPECT_EQ(query.value(QStringLiteral("url")), QStringLiteral("https://a.test/x?layer=A&date=B"));
    EXPECT_EQ(query.value(QStringLiteral("maskMin")), QStringLiteral("33")); // last one wins
    // A bare + means a space, whereas %2B is a literal plus.
    EXPECT_EQ(query.value(QStringLiteral("sp")), QStringLiteral("a b+c"));
    // value() also returns an empty string for an absent key, so presence needs its own check.
    EXPECT_TRUE(query.contains(QStringLiteral("empty")));
    EXPECT_EQ(query.value(QStringLiteral("empty")), QString());
    EXPECT_TRUE(query.contains(QStringLiteral("bare")));
    // Names are decoded as well: %6B is "k".
    EXPECT_EQ(query.value(QStringLiteral("key")), QStringLiteral("v"));
    EXPECT_TRUE(TileProxyRequest::parseQuery({}).isEmpty());
}

struct OriginCase {
    const char* name;
    const char* url;
    bool allowed;
};

TEST(UpstreamAllowlistTest, OnlyConfiguredOriginsPass)
{
    // Only scheme, host and port of a base count: its /base/path does not limit which paths pass.
    // The ftp entry adds nothing, as its own row below shows.
    const UpstreamAllowlist allowlist({QStringLiteral("https://Tiles.Example.org/base/path"),
                                       QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("not a url"),
                                       QStringLiteral("ftp://files.example.org")});
    // In the user info row the text before @ is a user name, so the real host is evil.test.
    const OriginCase cases[] = {
        {"same origin, other path", "https://tiles.example.org/other/1.png", true},
        {"explicit default port", "https://tiles.example.org:443/1.png", true},
        {"host letter case", "https://TILES.example.org/1.png", true},
        {"other scheme", "http://tiles.example.org/1.png", false},
        {"other port", "https://tiles.example.org:8443/1.png", false},
        {"sub-domain", "https://evil.tiles.example.org/1.png", false},
        {"suffix trick", "https://tiles.example.org.evil.test/1.png", false},
        {"user info trick", "https://tiles.example.org@evil.test/1.png", false},
        {"loopback with port", "http://127.0.0.1:8080/t.png", true},
        {"loopback other port", "http://127.0.0.1:8081/t.png", false},
        {"ftp base is ignored", "ftp://files.example.org/t.png", false},
        {"file", "file:///etc/passwd", false},
        {"relative", "/t.png", false},
    };
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allowlist.allows(QString::fromUtf8(c.url)), c.allowed);
    }
    EXPECT_TRUE(UpstreamAllowlist(QStringList{}).isEmpty());
    // An empty list refuses everything instead of lifting the restriction.
    EXPECT_FALSE(UpstreamAllowlist(QStringList{}).allows(QStringLiteral("https://tiles.example.org/1.png")));
}

} // namespace
