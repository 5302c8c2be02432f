// The extension point: handlers registered for a route declare their checks, take, decline,
// answer later from the worker's pool, fail, or lose a request.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "tests/support/test_support.h"

#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// Takes "/tiles" requests by their "mode" key; any other request is declined.
class ScriptedTilesHandler final : public TileRouteHandler {
public:
    // Keeps a reference, so the context has to outlive the handler and the callbacks that reach it
    // through `this`.
    explicit ScriptedTilesHandler(TileProxyContext& context) : _context(context) {}

    TileRoute route() const override
    {
        TileRoute route;
        route.name = QStringLiteral("tiles");
        // Declaring the key puts the presence and origin checks of `url` ahead of handle(), so the
        // pool branch can use request.url() without testing it again.
        route.upstreamUrlKeys = {QStringLiteral("url")};
        return route;
    }

    // True claims the request and leaves the answer to the responder, now or later; false passes
    // it on, which for "/tiles" ends in the proxy's own pass-through.
    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override
    {
        const QString mode = request.value(QStringLiteral("mode"));
        if (mode == QLatin1String("throw"))
            throw std::runtime_error("conversion failed");
        // The responder goes away unused here, and the test expects that to end in a 500 instead
        // of a client left waiting.
        if (mode == QLatin1String("drop"))
            return true; // takes it and never answers
        // handle() returns before the source bytes arrive, so the callback holds its own copy of
        // the responder.
        if (mode == QLatin1String("pool")) {
            // Source through the shared cache, pixel work on the worker's pool, answer back on the worker.
            _context.sourceTileBytes(
                request.url(), request.counted(), nullptr, [this, responder](std::optional<QByteArray> bytes) {
                    // An empty optional means the source could not be had; it must be answered
                    // here, before the dereference below.
                    if (!bytes) {
                        responder.send(TileProxyResponse::text(404, QStringLiteral("No transcoded tile available")));
                        return;
                    }
                    // The link is fetched while still in the callback and captured by value. The
                    // pool task therefore touches neither the handler nor the context from its own
                    // thread.
                    const TileWorkerLink link = _context.link();
                    _context.pixelPool().start([link, bytes = *bytes, responder]() {
                        const QByteArray converted = bytes.toUpper();
                        // Sending is posted back through the link, so the responder is used on the
                        // worker and not on the pool thread.
                        link.post([converted, responder] { responder.send(TileProxyResponse::pngBytes(converted)); });
                    });
                });
            return true;
        }
        return false;
    }

private:
    TileProxyContext& _context;
};

struct HandlerCase {
    const char* name;
    const char* mode;
    int status;
    QByteArray body;
};

// All cases go to one proxy in sequence, so a case that follows the exception also shows that the
// worker survived it.
TEST(TileRouteHandlerTest, HandlersTakeDeclineAnswerLaterOrFail)
{
    ProxyHarness proxy([](TileProxyOptions& options) {
        options.routeHandlers.push_back(
            [](TileProxyContext& context) { return std::make_unique<ScriptedTilesHandler>(context); });
    });
    ASSERT_EQ(proxy.start().error(), QString());
    HttpRoute source;
    source.body = "source bytes";
    proxy.upstream.setRoute("/src.png", source);

    // The first two rows ask for the same tile and source: "none" fetches "source bytes", then
    // "pool" finds them in the cache and upper-cases them. The last two leave handle() before
    // asking for the source, so they add nothing to the upstream count checked below.
    const HandlerCase cases[] = {
        {"declined: pass-through", "none", 200, "source bytes"},
        {"answered later from the pool", "pool", 200, "SOURCE BYTES"},
        {"exception escapes", "throw", 500, "Internal Server Error"},
        {"request lost by the handler", "drop", 500, "Internal Server Error"},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WireResponse r = proxyGet(proxy.port(), "/tiles/2/1/1.png?" + urlParam(proxy.upstreamUrl("/src.png"))
                                                          + "&mode=" + c.mode);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    // The pass-through and the pool conversion shared one download through the cache.
    EXPECT_EQ(proxy.upstream.requestCount("/src.png"), 1);
    // The worker still answers after an escaped exception and a lost request.
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
}

// Serves a route of its own name after the checks it is given; takes a request whose `take`
// value is its name, declines any other.
class DeclaringHandler final : public TileRouteHandler {
public:
    // The counter is shared with the test, which reads it from its own thread while the handler
    // increments it on the worker, hence the atomic.
    DeclaringHandler(QString name, TileRoute route, std::shared_ptr<std::atomic<int>> offers)
        : _name(std::move(name)), _route(std::move(route)), _offers(std::move(offers))
    {
    }

    TileRoute route() const override { return _route; }

    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override
    {
        // Counted before the decision, so a declined request counts as an offer too; one refused
        // by the route's checks does not get this far.
        ++*_offers;
        if (request.value(QStringLiteral("take")) != _name)
            return false;
        responder.send(TileProxyResponse::text(200, _name));
        return true;
    }

private:
    QString _name;
    TileRoute _route;
    std::shared_ptr<std::atomic<int>> _offers;
};

struct DispatchCase {
    const char* name;
    QByteArray target; // "{up}" stands for an allowed upstream URL, percent-encoded
    int status;
    QByteArray body;
    // Both counts run on through the whole table, so adding, removing or moving a row shifts the
    // numbers in the rows after it.
    int firstOffers; // how often each handler has been offered a request after this case
    int secondOffers;
    QByteArray method = "GET";
};

TEST(TileRouteHandlerTest, EachHandlerIsOfferedARequestAfterItsOwnChecks)
{
    auto firstOffers = std::make_shared<std::atomic<int>>(0);
    auto secondOffers = std::make_shared<std::atomic<int>>(0);
    ProxyHarness proxy([&](TileProxyOptions& options) {
        // Both handlers register the same route name with different checks. This one comes first
        // in the list and is offered requests first; it declares no URL key, so a missing or
        // forbidden `url` does not stop it.
        options.routeHandlers.push_back([firstOffers](TileProxyContext&) {
            TileRoute route;
            route.name = QStringLiteral("scripted");
            route.extensions = {QStringLiteral("png")};
            route.requiredKeys = {QStringLiteral("take")};
            route.missingKeysAnswer = QStringLiteral("Bad Request: take what?");
            return std::make_unique<DeclaringHandler>(QStringLiteral("first"), route, firstOffers);
        });
        options.routeHandlers.push_back([secondOffers](TileProxyContext&) {
            TileRoute route;
            route.name = QStringLiteral("scripted");
            route.upstreamUrlKeys = {QStringLiteral("url")};
            return std::make_unique<DeclaringHandler>(QStringLiteral("second"), route, secondOffers);
        });
    });
    ASSERT_EQ(proxy.start().error(), QString());
    // Percent-encoding keeps the URL's own separators inside the single `url` value.
    const QByteArray allowed = QUrl::toPercentEncoding(proxy.upstreamUrl("/t.png"));

    // A refusal ends the request at that handler: for 3.jpg the second handler, which has no
    // extension check, would have answered 400 for the missing URL, yet 404 is expected. A decline
    // moves on: in "second takes it" the first handler goes from 3 to 4 and declines, then the
    // second's URL check passes and it goes from 0 to 1.
    const DispatchCase cases[] = {
        {"first's extension check", "/scripted/1/2/3.jpg?take=first", 404, "Route not found", 0, 0},
        {"first's key check", "/scripted/1/2/3.png", 400, "Bad Request: take what?", 0, 0},
        {"first takes it", "/scripted/1/2/3.png?take=first", 200, "first", 1, 0},
        {"second's url check", "/scripted/1/2/3.png?take=second", 400, "Bad Request: Missing URL parameter", 2, 0},
        {"second's origin check", "/scripted/1/2/3.png?take=second&url=http%3A%2F%2F127.0.0.2%2Ft.png", 403,
         "Forbidden: upstream not allowed", 3, 0},
        {"second takes it", "/scripted/1/2/3.png?take=second&url={up}", 200, "second", 4, 1},
        {"both decline", "/scripted/1/2/3.png?take=third&url={up}", 404, "Route not found", 5, 2},
        {"a route nobody serves", "/unserved/1/2/3.png?take=first&url={up}", 404, "Route not found", 5, 2},
        {"other methods are not served", "/scripted/1/2/3.png?take=first", 404, "Route not found", 5, 2, "POST"},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray target = c.target;
        target.replace("{up}", allowed);
        const WireResponse r = ProxyClient(proxy.port(), target, {}, c.method).wait();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        // Safe to compare now: a handler counts its offer before it sends or declines, so the
        // counts are settled once the answer has arrived.
        EXPECT_EQ(firstOffers->load(), c.firstOffers);
        EXPECT_EQ(secondOffers->load(), c.secondOffers);
    }
    // These handlers answer by themselves, so even the rows with an allowed URL cause no download,
    // and no request may remain counted as in flight.
    EXPECT_EQ(proxy.upstream.requestCount(), 0);
    EXPECT_EQ(proxy.service->inFlightCountNotifier().value(), 0);
}

} // namespace
