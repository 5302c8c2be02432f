// The extension point: handlers registered for a route take, decline, answer later from a
// pool thread, fail, or lose a request.
#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include "core/data/services/tiles/upstream/tile_fetcher.h"
#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "tests/support/test_support.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Takes "/tiles" requests by their "mode" key; any other request is declined.
class ScriptedTilesHandler final : public TileRouteHandler {
public:
    explicit ScriptedTilesHandler(TileProxyContext& context) : _context(context) { _pool.setMaxThreadCount(2); }
    ~ScriptedTilesHandler() override { _pool.waitForDone(); }

    QString route() const override { return QStringLiteral("tiles"); }

    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override
    {
        const QString mode = request.value(QStringLiteral("mode"));
        if (mode == QLatin1String("throw"))
            throw std::runtime_error("conversion failed");
        if (mode == QLatin1String("drop"))
            return true; // takes it and never answers
        if (mode == QLatin1String("pool")) {
            // Source through the shared cache, pixel work on the pool, answer back on the worker.
            _context.fetcher().sourceTileBytes(request.url(), request.counted(), nullptr,
                [this, responder](std::optional<QByteArray> bytes) {
                    if (!bytes) {
                        responder.send(TileProxyResponse::text(404, QStringLiteral("No transcoded tile available")));
                        return;
                    }
                    const TileWorkerLink link = _context.link();
                    _pool.start([link, bytes = *bytes, responder]() {
                        const QByteArray converted = bytes.toUpper();
                        link.post([converted, responder] { responder.send(TileProxyResponse::pngBytes(converted)); });
                    });
                });
            return true;
        }
        return false;
    }

private:
    TileProxyContext& _context;
    QThreadPool _pool;
};

struct HandlerCase {
    const char* name;
    const char* mode;
    int status;
    QByteArray body;
};

TEST(TileRouteHandlerTest, HandlersTakeDeclineAnswerLaterOrFail)
{
    ProxyHarness proxy([](TileProxyOptions& options) {
        options.routeHandlers.push_back([](TileProxyContext& context) {
            return std::make_unique<ScriptedTilesHandler>(context);
        });
    });
    ASSERT_EQ(proxy.start().error(), QString());
    HttpRoute source;
    source.body = "source bytes";
    proxy.upstream.setRoute("/src.png", source);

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
    EXPECT_EQ(proxyGet(proxy.port(), "/health").status, 200);
}

} // namespace
