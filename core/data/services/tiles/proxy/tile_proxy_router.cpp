#include "core/data/services/tiles/proxy/tile_proxy_router.h"

#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/data/services/tiles/upstream/tile_fetcher.h"
#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "core/data/services/tiles/upstream/upstream_allowlist.h"
#include "core/utils/clock.h"

#include <QDebug>

#include <exception>

namespace {

const QString kTiles = QStringLiteral("tiles");
const QString kTerrainDem = QStringLiteral("terrain-dem");
const QString kProductivity = QStringLiteral("productivity");

TileProxyResponse missingUrl()
{
    return TileProxyResponse::text(400, QStringLiteral("Bad Request: Missing URL parameter"));
}

} // namespace

TileProxyRouter::TileProxyRouter(TileProxyContext& context, std::vector<std::unique_ptr<TileRouteHandler>> handlers)
    : _context(context), _handlers(std::move(handlers))
{
    for (const auto& handler : _handlers) {
        if (handler)
            _byRoute[handler->route()].push_back(handler.get());
    }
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
        if (request.route() == kTiles)
            routeTiles(request, responder);
        else if (request.route() == kTerrainDem)
            routeTerrainDem(request, responder);
        else if (request.route() == kProductivity)
            routeProductivity(request, responder);
        else
            responder.send(TileProxyResponse::routeNotFound());
    } catch (const std::exception& error) {
        qWarning().noquote() << "❌ Tile proxy handler failed:" << request.path() << error.what();
        responder.send(TileProxyResponse::internalError());
    } catch (...) {
        qWarning().noquote() << "❌ Tile proxy handler failed:" << request.path();
        responder.send(TileProxyResponse::internalError());
    }
}

bool TileProxyRouter::offer(const QString& route, const TileProxyRequest& request, const TileProxyResponder& responder)
{
    const auto it = _byRoute.constFind(route);
    if (it == _byRoute.constEnd())
        return false;
    for (TileRouteHandler* handler : *it) {
        if (handler->handle(request, responder))
            return true;
    }
    return false;
}

bool TileProxyRouter::acceptUpstreamUrl(const QString& url, const TileProxyResponder& responder) const
{
    if (url.isEmpty()) {
        responder.send(missingUrl());
        return false;
    }
    if (!_context.allowlist().allows(url)) {
        responder.send(TileProxyResponse::upstreamNotAllowed());
        return false;
    }
    return true;
}

void TileProxyRouter::routeTiles(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    const QString url = request.url();
    if (!acceptUpstreamUrl(url, responder))
        return;
    if (offer(kTiles, request, responder))
        return;
    servePassThrough(url, request.ext(), request.counted(), responder);
}

void TileProxyRouter::routeTerrainDem(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    if (!_byRoute.contains(kTerrainDem) || request.ext() != QLatin1String("png")) {
        responder.send(TileProxyResponse::routeNotFound());
        return;
    }
    if (!acceptUpstreamUrl(request.url(), responder))
        return;
    if (!offer(kTerrainDem, request, responder))
        responder.send(TileProxyResponse::routeNotFound());
}

void TileProxyRouter::routeProductivity(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    if (!_byRoute.contains(kProductivity)) {
        responder.send(TileProxyResponse::routeNotFound());
        return;
    }
    // Whole numbers that name a real tile: 0 ≤ z ≤ 24 and 0 ≤ x, y < 2^z (the renderer shifts
    // by the zoom, so a large or negative one must never reach it).
    const auto z = TileProxyRequest::wholeNumber(request.z());
    const auto x = TileProxyRequest::wholeNumber(request.x());
    const auto y = TileProxyRequest::wholeNumber(request.y());
    if (!z || !x || !y || *z < 0 || *z > 24 || *x < 0 || *y < 0 || qint64(*x) >= (qint64(1) << *z)
        || qint64(*y) >= (qint64(1) << *z)) {
        responder.send(TileProxyResponse::text(400, QStringLiteral("Bad Request: invalid tile coords")));
        return;
    }
    // Only absence counts as missing here; an empty template is present.
    for (const char* key : {"sst", "chl", "agg", "fish"}) {
        if (!request.has(QLatin1String(key))) {
            responder.send(TileProxyResponse::text(400, QStringLiteral("Bad Request: missing source parameters")));
            return;
        }
    }
    for (const char* key : {"sst", "chl", "agg", "dem"}) {
        const QString source = request.value(QLatin1String(key));
        if (!source.isEmpty() && !_context.allowlist().allows(source)) {
            responder.send(TileProxyResponse::upstreamNotAllowed());
            return;
        }
    }
    if (!offer(kProductivity, request, responder))
        responder.send(TileProxyResponse::routeNotFound());
}

void TileProxyRouter::servePassThrough(const QString& url, const QString& ext, bool counted,
                                       const TileProxyResponder& responder)
{
    if (const auto hit = _context.cache().lookup(url)) {
        const bool stale = hit->isStale(_context.clock().nowMillis());
        if (stale)
            _context.fetcher().refreshInBackground(url, counted);
        responder.send(TileProxyResponse::tileFile(hit->filePath, ext, stale));
        return;
    }
    _context.fetcher().fetch(url, counted, nullptr, [responder, ext](const TileFetchResult& result) {
        if (result.ok())
            responder.send(TileProxyResponse::tileFile(result.filePath, ext, false));
        else if (result.result == UpstreamResult::Empty && ext == QLatin1String("pbf"))
            responder.send(TileProxyResponse::noContent());
        else
            responder.send(TileProxyResponse::upstreamUnavailable());
    });
}
