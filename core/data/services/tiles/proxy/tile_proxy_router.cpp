#include "core/data/services/tiles/proxy/tile_proxy_router.h"

#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/data/services/tiles/upstream/tile_fetcher.h"
#include "core/data/services/tiles/upstream/upstream_allowlist.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <exception>

namespace {

// The proxy's own tile route: an allowed upstream tile, passed through.
TileRoute passThroughRoute()
{
    TileRoute route;
    route.name = QStringLiteral("tiles");
    route.upstreamUrlKeys = {QStringLiteral("url")};
    return route;
}

} // namespace

TileProxyRouter::TileProxyRouter(TileProxyContext& context, std::vector<std::unique_ptr<TileRouteHandler>> handlers)
    : _context(context), _handlers(std::move(handlers))
{
    for (const auto& handler : _handlers) {
        if (!handler)
            continue;
        TileRoute route = handler->route();
        if (route.name.isEmpty())
            continue;
        const QString name = route.name;
        _byRoute[name].push_back(Server{std::move(route), handler.get()});
    }
    // Last on its route: it takes whatever the handlers there decline.
    TileRoute own = passThroughRoute();
    const QString name = own.name;
    _byRoute[name].push_back(Server{std::move(own), nullptr});
}

TileProxyRouter::~TileProxyRouter() = default;

void TileProxyRouter::route(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    try {
        if (request.method() != "GET") {
            responder.send(TileProxyResponse::routeNotFound());
            return;
        }
        if (request.isHealth()) {
            responder.send(TileProxyResponse::text(200, QStringLiteral("OK")));
            return;
        }
        dispatch(request, responder);
    } catch (const std::exception& error) {
        qCWarning(lcTilesProxy).noquote() << "❌ Tile proxy handler failed:" << request.path() << error.what();
        responder.send(TileProxyResponse::internalError());
    } catch (...) {
        qCWarning(lcTilesProxy).noquote() << "❌ Tile proxy handler failed:" << request.path();
        responder.send(TileProxyResponse::internalError());
    }
}

void TileProxyRouter::dispatch(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    const auto servers = _byRoute.constFind(request.route());
    if (servers == _byRoute.constEnd()) {
        responder.send(TileProxyResponse::routeNotFound());
        return;
    }
    // Servers of one route mostly declare the same checks: those that just passed are not run again.
    const TileRoute* passed = nullptr;
    for (const Server& server : *servers) {
        if (!passed || !(*passed == server.route)) {
            if (std::optional<TileProxyResponse> refusal = server.route.refusal(request, _context.allowlist())) {
                responder.send(std::move(*refusal));
                return;
            }
            passed = &server.route;
        }
        if (!server.handler) {
            servePassThrough(request.url(), request.ext(), request.counted(), responder);
            return;
        }
        if (server.handler->handle(request, responder))
            return;
    }
    responder.send(TileProxyResponse::routeNotFound());
}

void TileProxyRouter::servePassThrough(const QString& url, const QString& ext, bool counted,
                                       const TileProxyResponder& responder)
{
    if (auto hit = _context.cache().openHit(url)) {
        const bool stale = hit->isStale(_context.clock().nowMillis());
        if (stale)
            _context.fetcher().refreshInBackground(url, counted);
        responder.send(hit->bytes ? TileProxyResponse::tileBytes(*hit->bytes, ext, stale)
                                  : TileProxyResponse::tileFile(hit->filePath, ext, stale, std::move(hit->file)));
        return;
    }
    _context.fetcher().fetch(url, counted, nullptr, [responder, ext](const TileFetchResult& result) {
        const UpstreamError* upstream = result.typedError();
        if (result.ok())
            responder.send(TileProxyResponse::tileFile(result.value(), ext, false));
        else if (upstream && upstream->kind == UpstreamResult::Empty && ext == QLatin1String("pbf"))
            responder.send(TileProxyResponse::noContent());
        else
            responder.send(TileProxyResponse::upstreamUnavailable());
    });
}
