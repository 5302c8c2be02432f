/*
 * Checks how a tile template with a compact date in its path is resolved to a day that has data,
 * using real HTTP requests to a loopback server. A test publishes days as world-tile routes, then
 * resolves a template. The resolver probes through the fetch function, and the result is judged by
 * the returned template, the server's request record and the log lines. Server, log and resolver
 * live for one test, so request counts add up over successive calls within it. A separate test
 * covers the date parsing and formatting without any network.
 */
#include "core/data/services/tiles/productivity/productivity_template_resolver.h"
#include "tests/core/data/services/tiles/productivity/productivity_test_support.h"
#include "tests/support/loopback_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>

#include <gtest/gtest.h>

#include <qcoro/qcoronetworkreply.h>

using namespace productivity_test;

namespace {

// The fetch the proxy hands to the renderer, reduced to a plain GET against the fake
// upstream: the placeholders are filled and a 200 answer's body is the tile.
class UpstreamFetch {
public:
    // The request is taken by value so that it lives in the coroutine frame while the reply is
    // awaited.
    QCoro::Task<std::optional<QByteArray>> fetch(ProductivitySourceRequest request)
    {
        QString url = request.urlTemplate;
        url.replace(QLatin1String("__Z__"), QString::number(request.z))
            .replace(QLatin1String("__X__"), QString::number(request.x))
            .replace(QLatin1String("__Y__"), QString::number(request.y));
        // The manager works through the event loop, so a caller has to keep that loop running, as
        // runTask does, or the reply never finishes.
        QNetworkReply* reply = _network.get(QNetworkRequest(QUrl(url)));
        co_await reply;
        // Deletion is left to the event loop. The coroutine does not suspend again, so the reply
        // can still be read below.
        reply->deleteLater();
        // Qt reports HTTP statuses from 400 up as errors too, so a day the server answers with
        // such a status comes back as nullopt, just like a failed connection.
        if (reply->error() != QNetworkReply::NoError)
            co_return std::nullopt;
        co_return reply->readAll();
    }

    ProductivitySourceFetch function()
    {
        // The lambda holds a bare pointer to this object, which must therefore outlive every fetch
        // started through it.
        return [this](ProductivitySourceRequest request) { return fetch(std::move(request)); };
    }

private:
    QNetworkAccessManager _network;
};

class ProductivityTemplateResolverTest : public ::testing::Test {
protected:
    // Only tile 0/0/0 gets a route, because that is the one tile a probe asks for.
    void publish(const QString& day) { _upstream.setRoute(worldTilePath(day), HttpRoute{200, {}, "tile"}); }
    static QByteArray worldTilePath(const QString& day)
    {
        return QStringLiteral("/sst/%1/data_smoothed/0/0/0.png").arg(day).toUtf8();
    }
    QString templateFor(const QString& day) const
    {
        return _upstream.baseUrl() + QStringLiteral("/sst/%1/data_smoothed/__Z__/__X__/__Y__.png").arg(day);
    }
    std::optional<QString> resolve(const QString& urlTemplate)
    {
        return runTask(_resolver.resolve(_fetch.function(), QStringLiteral("sst"), urlTemplate));
    }

    LoopbackHttpServer _upstream;
    UpstreamFetch _fetch;
    // Declared before the resolver, whose callback appends to it, so it is built first and
    // destroyed last.
    QStringList _log;
    ProductivityTemplateResolver _resolver{[this](const QString& line) { _log << line; }};
};

TEST_F(ProductivityTemplateResolverTest, PublishedDayResolvesToItselfWithOneProbe)
{
    publish(QStringLiteral("20240105"));
    EXPECT_EQ(resolve(templateFor(QStringLiteral("20240105"))), templateFor(QStringLiteral("20240105")));
    EXPECT_EQ(_upstream.requestCount(), 1);
    EXPECT_EQ(_upstream.requestCount(worldTilePath(QStringLiteral("20240105"))), 1);
    EXPECT_TRUE(_log.isEmpty());

    // Kept for the resolver's life: no further probe.
    EXPECT_EQ(resolve(templateFor(QStringLiteral("20240105"))), templateFor(QStringLiteral("20240105")));
    EXPECT_EQ(_upstream.requestCount(), 1);
}

TEST_F(ProductivityTemplateResolverTest, WalksBackToTheNewestPublishedDay)
{
    publish(QStringLiteral("20240102"));
    publish(QStringLiteral("20231230"));
    // The probes run 20240105, 20240104, 20240103, 20240102, which makes the four requests below.
    // The walk stops at the first hit, so 20231230 is not asked for.
    EXPECT_EQ(resolve(templateFor(QStringLiteral("20240105"))), templateFor(QStringLiteral("20240102")));
    const QList<RecordedRequest> requests = _upstream.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].path, worldTilePath(QStringLiteral("20240105")));
    EXPECT_EQ(requests[3].path, worldTilePath(QStringLiteral("20240102")));
    EXPECT_EQ(_log, QStringList{QStringLiteral(
                        "ProductivityTileService: \"sst\" missing for 20240105; using 20240102 (3 day(s) earlier)")});
}

TEST_F(ProductivityTemplateResolverTest, NothingWithinSevenDaysIsForgottenAndProbedAgain)
{
    publish(QStringLiteral("20231228")); // eight days back: outside the walk
    EXPECT_EQ(resolve(templateFor(QStringLiteral("20240105"))), std::nullopt);
    // The day itself and the seven before it, down to 20231229, give eight probes.
    EXPECT_EQ(_upstream.requestCount(), 8);
    EXPECT_EQ(_upstream.requestCount(worldTilePath(QStringLiteral("20231229"))), 1);
    EXPECT_EQ(_log,
              QStringList{QStringLiteral("ProductivityTileService: \"sst\" has no data within 7 day(s) of 20240105")});

    publish(QStringLiteral("20240105"));
    EXPECT_EQ(resolve(templateFor(QStringLiteral("20240105"))), templateFor(QStringLiteral("20240105")));
    // A failed walk is not remembered: the second call probes again and hits at once, so the count
    // goes from 8 to 9.
    EXPECT_EQ(_upstream.requestCount(), 9);
}

TEST_F(ProductivityTemplateResolverTest, TemplateWithoutDateSegmentIsUsedUnprobed)
{
    const QString undated = _upstream.baseUrl() + QStringLiteral("/dem/tiles/__Z__/__X__/__Y__");
    // Seven digits do not make a date segment, so this template counts as undated.
    const QString shortDay = _upstream.baseUrl() + QStringLiteral("/sst/2024015/data/__Z__/__X__/__Y__.png");
    EXPECT_EQ(resolve(undated), undated);
    EXPECT_EQ(resolve(shortDay), shortDay);
    EXPECT_EQ(_upstream.requestCount(), 0);
}

TEST_F(ProductivityTemplateResolverTest, DaysCarryOverAndWalkAcrossYearEnds)
{
    // Month 13 of 2023 is January 2024; the walk then steps into December 2023.
    publish(QStringLiteral("20231231"));
    // The probe uses the normalised day, 20240101, while the log line keeps the text of the
    // template, 20231301.
    EXPECT_EQ(resolve(templateFor(QStringLiteral("20231301"))), templateFor(QStringLiteral("20231231")));
    const QList<RecordedRequest> requests = _upstream.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, worldTilePath(QStringLiteral("20240101")));
    EXPECT_EQ(_log, QStringList{QStringLiteral(
                        "ProductivityTileService: \"sst\" missing for 20231301; using 20231231 (1 day(s) earlier)")});
}

TEST_F(ProductivityTemplateResolverTest, ConcurrentCallersShareOneProbe)
{
    _upstream.setRoute(worldTilePath(QStringLiteral("20240105")), HttpRoute{200, {}, "tile", 100});
    std::optional<std::optional<QString>> first, second;
    bool firstDone = false, secondDone = false;
    // Neither call returns to the event loop, so the second starts before the first probe can be
    // answered. The source names differ, which shows that the probe is shared by template and not
    // by name.
    storeResult(_resolver.resolve(_fetch.function(), QStringLiteral("sst"), templateFor(QStringLiteral("20240105"))),
                &first, &firstDone);
    storeResult(_resolver.resolve(_fetch.function(), QStringLiteral("chl"), templateFor(QStringLiteral("20240105"))),
                &second, &secondDone);
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    // The outer optional says that the task ended, the inner one is the resolver's answer.
    EXPECT_EQ(*first, templateFor(QStringLiteral("20240105")));
    EXPECT_EQ(*second, templateFor(QStringLiteral("20240105")));
    EXPECT_EQ(_upstream.requestCount(), 1);
}

TEST(ProductivityCompactDateTest, ParsesWithCalendarCarryOver)
{
    struct Row {
        const char* text;
        std::optional<const char*> formatted;
    };
    // Values out of range carry over: day 0 of January 2024 is 31 December 2023, and month 0 of
    // 2024 is December 2023. A length other than eight or a non-digit is refused instead.
    const Row rows[] = {
        {"20240229", "20240229"},   {"20230229", "20230301"}, {"20231301", "20240101"},  {"20240132", "20240201"},
        {"20240100", "20231231"},   {"20240001", "20231201"}, {"2024011", std::nullopt}, {"202401011", std::nullopt},
        {"2024ab01", std::nullopt}, {"", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto day = ProductivityTemplateResolver::parseCompactDate(QString::fromLatin1(row.text));
        // This stops the test on a mismatch, before either optional is dereferenced.
        ASSERT_EQ(day.has_value(), row.formatted.has_value()) << row.text;
        if (day) {
            EXPECT_EQ(ProductivityTemplateResolver::formatCompactDate(*day), QString::fromLatin1(*row.formatted))
                << row.text;
        }
    }
    // A day is a count from 1 January 1970, which is 0; days before it are negative.
    EXPECT_EQ(ProductivityTemplateResolver::parseCompactDate(QStringLiteral("19700101")), 0);
    EXPECT_EQ(ProductivityTemplateResolver::formatCompactDate(-1), QStringLiteral("19691231"));
}

} // namespace
