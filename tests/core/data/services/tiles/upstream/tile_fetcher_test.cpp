// Single-flight downloads through the cache, the loading count, validity, limits and
// the allow-list, against a real loopback upstream (on the test's thread).
#include "core/data/services/tiles/upstream/tile_fetcher.h"

#include "core/data/services/tiles/upstream/tile_cache.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The kind of upstream failure a fetch ended with; none after a success or a local failure.
std::optional<UpstreamResult> kindOf(const TileFetchResult& result)
{
    // A null typedError() covers both a success and a failure without an upstream kind, so
    // comparing the returned optional with an expected kind also fails the check when the fetch
    // succeeded.
    if (const UpstreamError* upstream = result.typedError())
        return upstream->kind;
    return std::nullopt;
}

using namespace std::chrono_literals;

constexpr qint64 kWeekMs = 7LL * 24 * 3600 * 1000;

// Builds the cache, downloader and fetcher over one fake clock and one fake timer source, so a
// test ages entries and fires time-outs by hand, while the HTTP traffic is real.
class TileFetcherTest : public ::testing::Test {
protected:
    void SetUp() override { build(TileDownloaderSettings{}); }

    // SetUp() calls this with the defaults, and a test that needs other settings calls it again
    // before fetching; the server, its routes and the directory stay as they were.
    void build(TileDownloaderSettings downloadSettings, QStringList allowed = {})
    {
        // The fetcher was built on the other two objects, so it has to go first; the new cache is
        // opened only once the old one is gone.
        fetcher.reset();
        downloader.reset();
        cache.reset();
        TileCacheSettings s;
        s.directory = dir.filePath(QStringLiteral("tiles"));
        s.indexPath = dir.filePath(QStringLiteral("index.json"));
        cache = std::make_unique<TileCache>(s, clock, timers);
        ASSERT_EQ(cache->open().error(), QString());
        // A default argument cannot use a non-static member, so an empty list stands for "only the
        // loopback upstream" here.
        if (allowed.isEmpty())
            allowed = {upstream.baseUrl()};
        downloader = std::make_unique<TileDownloader>(UpstreamAllowlist(allowed), downloadSettings, timers);
        fetcher = std::make_unique<TileFetcher>(*cache, *downloader, clock, timers,
                                                [this](int n) { counts.push_back(n); });
    }

    QString url(const char* path) const { return upstream.baseUrl() + QString::fromLatin1(path); }

    // Fetches and waits (bounded) for the result.
    TileFetchResult fetchNow(const QString& u, bool counted = true)
    {
        std::optional<TileFetchResult> result;
        fetcher->fetch(u, counted, nullptr, [&](const TileFetchResult& r) { result = r; });
        // The upstream runs on this thread too, so a plain blocking wait here would keep it from
        // ever answering.
        waitUntil([&] { return result.has_value(); });
        return result.value_or(TileFetchResult(Failure{QStringLiteral("no answer in time")}));
    }

    // Members are destroyed in reverse order, so the fetcher goes before the downloader and cache
    // it uses, and those before the server, timers, clock and directory.
    QTemporaryDir dir;
    FakeClock clock;
    FakeTimerSource timers;
    LoopbackHttpServer upstream;
    std::unique_ptr<TileCache> cache;
    std::unique_ptr<TileDownloader> downloader;
    std::unique_ptr<TileFetcher> fetcher;
    std::vector<int> counts;
};

TEST_F(TileFetcherTest, RequestsForOneUrlShareOneDownloadAndCountIt)
{
    HttpRoute route;
    route.body = "tile";
    upstream.setRoute("/a.png", route);
    // The gate is set before the first fetch so the download cannot end until release(), which
    // keeps all three requests overlapping.
    LoopbackRouteGate download = upstream.gate("/a.png");
    std::vector<TileFetchResult> results;
    for (int i = 0; i < 3; ++i)
        fetcher->fetch(url("/a.png"), true, nullptr, [&](const TileFetchResult& r) { results.push_back(r); });
    // Nothing has been waited for yet, so this shows that fetch() enters the flight and reports
    // the count before it returns; three callers still make one download and one report.
    EXPECT_EQ(fetcher->inFlightCount(), 1);
    EXPECT_EQ(counts, std::vector<int>{1});
    ASSERT_TRUE(download.waitForHeld());
    EXPECT_TRUE(results.empty());
    download.release();
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    for (const TileFetchResult& r : results) {
        EXPECT_TRUE(r.ok());
        // Success carries the path of the cached file, not its bytes, and each waiter gets the
        // same path.
        EXPECT_EQ(r.value(), cache->filePathFor(url("/a.png")));
    }
    EXPECT_EQ(upstream.requestCount("/a.png"), 1);
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
}

TEST_F(TileFetcherTest, ZoomZeroTilesNeverMoveTheCountUnlessTheLastReportIncludedThem)
{
    HttpRoute route;
    route.body = "x";
    upstream.setRoute("/z0.png", route);
    // Run alone, an uncounted download reports neither its start nor its end.
    EXPECT_TRUE(fetchNow(url("/z0.png"), false).ok());
    EXPECT_TRUE(counts.empty());

    // An uncounted download overlapping a counted one: the count that was sent included it,
    // so its end is sent too (else the loading bar would stay at 1 with nothing loading).
    upstream.setRoute("/probe.png", route);
    upstream.setRoute("/tile.png", route);
    LoopbackRouteGate probe = upstream.gate("/probe.png");
    bool probeDone = false;
    fetcher->fetch(url("/probe.png"), false, nullptr, [&](const TileFetchResult&) { probeDone = true; });
    ASSERT_TRUE(probe.waitForHeld());
    EXPECT_TRUE(fetchNow(url("/tile.png"), true).ok());
    // The probe's start was silent; the tile's start reports both downloads as 2, and its end
    // leaves the probe, 1.
    EXPECT_EQ(counts, (std::vector<int>{2, 1}));
    EXPECT_FALSE(probeDone);
    probe.release();
    ASSERT_TRUE(waitUntil([&] { return probeDone; }));
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));
}

TEST_F(TileFetcherTest, ValidCopyIsGivenWithoutARequestAndAStaleOneIsRevalidated)
{
    HttpRoute route;
    route.body = "v1";
    route.headers = {{"Cache-Control", "max-age=60"}, {"ETag", "\"abc\""}};
    upstream.setRoute("/e.png", route);
    ASSERT_TRUE(fetchNow(url("/e.png")).ok());
    ASSERT_TRUE(fetchNow(url("/e.png")).ok());
    EXPECT_EQ(upstream.requestCount("/e.png"), 1);

    // Past its max-age: a background refresh carries the validator; 304 keeps the file.
    clock.advanceMillis(61'000);
    HttpRoute notModified;
    notModified.status = 304;
    notModified.headers = {{"Cache-Control", "max-age=100"}};
    // From here on the upstream has no tile body to give, so the "v1" read at the end can only
    // come from the stored file.
    upstream.setRoute("/e.png", notModified);
    fetcher->refreshInBackground(url("/e.png"), true);
    fetcher->refreshInBackground(url("/e.png"), true); // joins nothing, starts nothing
    // A background refresh has no callback to wait on, so its end is read from the in-flight
    // count.
    ASSERT_TRUE(waitUntil([&] { return fetcher->inFlightCount() == 0; }));
    const QList<RecordedRequest> seen = upstream.requests();
    ASSERT_EQ(seen.size(), 2);
    // seen[0] is the first download and seen[1] the refresh; the stored ETag goes back with its
    // quotes intact.
    EXPECT_EQ(seen[1].header("If-None-Match"), "\"abc\"");
    const auto entry = cache->peek(url("/e.png"));
    ASSERT_TRUE(entry.has_value());
    // The 304's own max-age of 100 s counts from now and replaces the 60 s that had run out.
    EXPECT_EQ(entry->validUntilMs, clock.nowMillis() + 100'000);
    QFile file(cache->filePathFor(url("/e.png")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "v1");
}

struct LimitCase {
    const char* name;
    HttpRoute route;
    UpstreamResult expected;
};

TEST_F(TileFetcherTest, FailuresAreNotCachedAndEndTheFlight)
{
    TileDownloaderSettings tight;
    tight.maxBodyBytes = 1000;
    build(tight);
    HttpRoute big;
    big.body = QByteArray(5000, 'b');
    HttpRoute truncated;
    // 800 bytes stay under the 1000-byte cap, so breaking off at 100 can only show up as a
    // connection failure, not as TooLarge.
    truncated.body = QByteArray(800, 't');
    truncated.truncateBodyAt = 100;
    HttpRoute hang;
    hang.hang = true;
    HttpRoute limited;
    limited.status = 429;
    HttpRoute forbidden;
    forbidden.status = 403;
    HttpRoute server;
    server.status = 502;
    HttpRoute closed;
    closed.closeNoAnswer = true;
    const LimitCase cases[] = {
        {"body over the cap", big, UpstreamResult::TooLarge},
        {"truncated body", truncated, UpstreamResult::Connection},
        {"hung upstream", hang, UpstreamResult::TimedOut},
        {"rate limited", limited, UpstreamResult::RateLimited},
        {"forbidden", forbidden, UpstreamResult::Forbidden},
        {"server error", server, UpstreamResult::Server},
        {"closed without answer", closed, UpstreamResult::Connection},
    };
    int n = 0;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths run from /fail1 to /fail7, so no case sees another's route, request count or cache
        // entry.
        const QByteArray path = "/fail" + QByteArray::number(++n);
        upstream.setRoute(path, c.route);
        const QString u = url(path.constData());
        std::optional<TileFetchResult> answer;
        fetcher->fetch(u, true, nullptr, [&](const TileFetchResult& r) { answer = r; });
        if (c.expected == UpstreamResult::TimedOut) {
            // The upstream has the request and says nothing until the time-out.
            ASSERT_TRUE(waitUntil([&] { return upstream.requestCount(path) == 1; }));
            EXPECT_FALSE(answer.has_value());
            // No real time passes for the time-out: build() gave the downloader these timers, and
            // tight keeps the default timeout, as only maxBodyBytes was changed.
            timers.advance(tight.timeout.count());
        }
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        const TileFetchResult& result = *answer;
        EXPECT_EQ(kindOf(result), c.expected);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(cache->peek(u).has_value());
        EXPECT_FALSE(fetcher->isInFlight(u));
    }
    EXPECT_EQ(counts.back(), 0);
}

TEST_F(TileFetcherTest, OnlyAllowedOriginsAndRedirectsAreFetched)
{
    // A second loopback server has a base URL of its own that is not in the allow-list, though its
    // tile would be served if asked for.
    LoopbackHttpServer foreign;
    HttpRoute foreignTile;
    foreignTile.body = "foreign";
    foreign.setRoute("/t.png", foreignTile);
    HttpRoute local;
    local.body = "local";
    upstream.setRoute("/t.png", local);
    HttpRoute toForeign;
    toForeign.status = 302;
    toForeign.headers = {{"Location", (foreign.baseUrl() + "/t.png").toUtf8()}};
    upstream.setRoute("/away", toForeign);
    HttpRoute toLocal;
    toLocal.status = 301;
    // A relative target, which has to be resolved against the address of the request before it can
    // be checked.
    toLocal.headers = {{"Location", "/t.png"}};
    upstream.setRoute("/home", toLocal);

    EXPECT_EQ(kindOf(fetchNow(foreign.baseUrl() + "/t.png")), UpstreamResult::NotAllowed);
    EXPECT_EQ(kindOf(fetchNow(QStringLiteral("file:///etc/passwd"))), UpstreamResult::NotAllowed);
    EXPECT_EQ(kindOf(fetchNow(url("/away"))), UpstreamResult::NotAllowed);
    // Covers both the direct fetch and the redirect: the target is refused before a request is
    // sent, not after its answer.
    EXPECT_EQ(foreign.requestCount(), 0);
    const TileFetchResult followed = fetchNow(url("/home"));
    EXPECT_TRUE(followed.ok());
    EXPECT_EQ(upstream.requestCount("/t.png"), 1);
}

TEST_F(TileFetcherTest, WaiterWithALimitGivesUpWhileTheDownloadFillsTheCache)
{
    HttpRoute slow;
    slow.body = "late";
    upstream.setRoute("/slow.png", slow);
    LoopbackRouteGate download = upstream.gate("/slow.png");
    // The outer optional tells whether the callback has run; the inner one holds the bytes, or
    // nothing when the wait was given up.
    std::optional<std::optional<QByteArray>> bytes;
    fetcher->sourceTileBytes(
        url("/slow.png"), true, nullptr, [&](std::optional<QByteArray> b) { bytes = b; }, 50ms);
    // 49 ms is one short of the 50 ms limit; the next single millisecond reaches it.
    timers.advance(49);
    EXPECT_FALSE(bytes.has_value());
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return bytes.has_value(); }));
    EXPECT_EQ(*bytes, std::nullopt);
    // The waiter only stops waiting: the download keeps its entry and its place in the count
    // until it ends, and only it removes the entry.
    EXPECT_TRUE(fetcher->isInFlight(url("/slow.png")));
    EXPECT_EQ(counts, (std::vector<int>{1}));
    ASSERT_TRUE(download.waitForHeld());
    download.release();
    ASSERT_TRUE(waitUntil([&] { return cache->peek(url("/slow.png")).has_value(); }));
    EXPECT_FALSE(fetcher->isInFlight(url("/slow.png")));
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));

    std::optional<std::optional<QByteArray>> again;
    fetcher->sourceTileBytes(url("/slow.png"), true, nullptr, [&](std::optional<QByteArray> b) { again = b; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    EXPECT_EQ(*again, QByteArray("late"));
    EXPECT_EQ(upstream.requestCount("/slow.png"), 1);
}

struct ValidityCase {
    const char* name;
    const char* cacheControl; // nullptr: no header
    qint64 expectedOffsetMs;
};

TEST(TileFetcherValidityTest, ValidUntilFollowsCacheControl)
{
    const ValidityCase cases[] = {
        {"no header: 7 days", nullptr, kWeekMs},
        {"max-age", "public, max-age=3600", 3'600'000},
        {"no-cache", "no-cache", 0},
        {"no-store", "no-store", 0},
        {"max-age zero", "max-age=0", 0},
        {"no lifetime named", "public", kWeekMs},
        {"unreadable max-age", "max-age=soon", kWeekMs},
        {"letter case and spaces", " Max-Age=10 ", 10'000},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpstreamAnswer response;
        response.hasCacheControl = c.cacheControl != nullptr;
        response.cacheControl = c.cacheControl;
        // Now is a fixed 1,000,000 ms. max-age is in seconds, so max-age=3600 gives 1,000,000 +
        // 3,600,000 = 4,600,000.
        EXPECT_EQ(TileFetcher::validUntil(response, 1'000'000), 1'000'000 + c.expectedOffsetMs);
    }
}

} // namespace
