// The request checks a route handler declares, run on parsed requests.
#include "core/data/services/tiles/proxy/tile_route.h"

#include "core/data/services/tiles/upstream/upstream_allowlist.h"

#include <gtest/gtest.h>

namespace {

// The port belongs to the allowed origin: the same host on 8081 is refused below.
const QString kUpstream = QStringLiteral("http://127.0.0.1:8080");

// A route that declares every kind of check.
TileRoute everyCheck()
{
    TileRoute route;
    route.name = QStringLiteral("scripted");
    route.extensions = {QStringLiteral("png"), QStringLiteral("pbf")};
    // Zoom 24 has 2^24 columns and rows, so the highest valid index is 16777215, which the table
    // uses as its upper edge.
    route.maxZoom = 24;
    route.requiredKeys = {QStringLiteral("a"), QStringLiteral("b")};
    route.missingKeysAnswer = QStringLiteral("Bad Request: missing a or b");
    route.upstreamUrlKeys = {QStringLiteral("url")};
    // An optional URL may be absent or empty, but one that is given has to pass the same origin
    // check as a required one.
    route.optionalUpstreamUrlKeys = {QStringLiteral("dem")};
    return route;
}

struct CheckCase {
    const char* name;
    const char* path;
    QByteArray query;
    // Zero marks a row that expects no refusal, and its body is then not compared.
    int status; // 0: the request passes
    QString body;
};

TEST(TileRouteTest, ChecksRefuseInTheirOrderWithTheProxyAnswers)
{
    // `b=` is present but empty and still satisfies the required key, whereas an empty `url=`
    // counts as missing.
    const QByteArray ok = "a=1&b=&url=http%3A%2F%2F127.0.0.1%3A8080%2Ft.png";
    const QString coords = QStringLiteral("Bad Request: invalid tile coords");
    const QString missing = QStringLiteral("Bad Request: missing a or b");
    const QString noUrl = QStringLiteral("Bad Request: Missing URL parameter");
    const QString forbidden = QStringLiteral("Forbidden: upstream not allowed");
    const QString notFound = QStringLiteral("Route not found");
    // The order is extension, coordinates, required keys, URL presence, URL origin. Rows that
    // break several checks at once pin it: "/scripted/x/7/0.jpg" with an empty query fails the
    // first three and must get the extension's 404. At zoom 2 the columns run from 0 to 3, so
    // column 4 is refused. Zoom 64 has to be turned down by the zoom limit before it is used as a
    // shift count.
    const CheckCase cases[] = {
        {"everything in order", "/scripted/3/7/0.png", ok, 0, {}},
        {"second extension", "/scripted/3/7/0.pbf", ok, 0, {}},
        {"largest tile of the last zoom", "/scripted/24/16777215/16777215.png", ok, 0, {}},
        {"other extension", "/scripted/3/7/0.jpg", ok, 404, notFound},
        {"extension in other letter case", "/scripted/3/7/0.PNG", ok, 404, notFound},
        {"extension before coords", "/scripted/x/7/0.jpg", "", 404, notFound},
        {"letters", "/scripted/a/1/2.png", ok, 400, coords},
        {"zoom above the last", "/scripted/25/0/0.png", ok, 400, coords},
        {"zoom a shift would overflow", "/scripted/64/0/0.png", ok, 400, coords},
        {"negative zoom", "/scripted/-1/0/0.png", ok, 400, coords},
        {"column past the last", "/scripted/2/4/0.png", ok, 400, coords},
        {"negative row", "/scripted/2/0/-1.png", ok, 400, coords},
        {"coords before keys", "/scripted/25/0/0.png", "", 400, coords},
        {"a key absent", "/scripted/3/7/0.png", "b=1&url=http%3A%2F%2F127.0.0.1%3A8080%2Ft.png", 400, missing},
        {"keys before the url", "/scripted/3/7/0.png", "a=1", 400, missing},
        {"url absent", "/scripted/3/7/0.png", "a=1&b=1", 400, noUrl},
        {"url empty", "/scripted/3/7/0.png", "a=1&b=1&url=", 400, noUrl},
        {"url on another origin", "/scripted/3/7/0.png", "a=1&b=1&url=http%3A%2F%2F127.0.0.1%3A8081%2Ft.png", 403,
         forbidden},
        {"url of another scheme", "/scripted/3/7/0.png", "a=1&b=1&url=file%3A%2F%2F%2Fetc%2Fpasswd", 403, forbidden},
        {"optional url empty", "/scripted/3/7/0.png", ok + "&dem=", 0, {}},
        {"optional url allowed", "/scripted/3/7/0.png", ok + "&dem=http%3A%2F%2F127.0.0.1%3A8080%2Fd", 0, {}},
        {"optional url on another origin", "/scripted/3/7/0.png", ok + "&dem=http%3A%2F%2F127.0.0.2%2Fd", 403,
         forbidden},
    };
    const UpstreamAllowlist allowlist({kUpstream});
    const TileRoute route = everyCheck();
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing accepts malformed coordinates such as `a` or `-1` without complaint; it is
        // refusal() that reports them.
        const auto request = TileProxyRequest::parse("GET", QString::fromLatin1(c.path), c.query);
        const std::optional<TileProxyResponse> refusal = route.refusal(request, allowlist);
        if (c.status == 0) {
            // No refusal means an empty optional, so the loop must skip the comparisons that
            // dereference it.
            EXPECT_FALSE(refusal.has_value());
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->status, c.status);
        EXPECT_EQ(QString::fromUtf8(refusal->body), c.body);
    }
}

// Checks apply only where declared. With just a name set, non-numeric coordinates, an unknown
// extension and even a `file` URL pass, though the same kind of URL gets a 403 in the table above
// once `url` is a declared key.
TEST(TileRouteTest, ARouteWithoutChecksTakesEveryRequest)
{
    TileRoute route;
    route.name = QStringLiteral("open");
    const auto request = TileProxyRequest::parse("GET", QStringLiteral("/open/x/y/z.any"), "url=file%3A%2F%2F%2Fx");
    EXPECT_FALSE(route.refusal(request, UpstreamAllowlist({kUpstream})).has_value());
}

} // namespace
