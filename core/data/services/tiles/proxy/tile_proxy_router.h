#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class TileProxyContext;

// The routes of the tile proxy: "/health", "/tiles" (pass-through tiles, and the handlers
// that take decoded and recoloured tiles), and whatever handlers are registered for
// "/terrain-dem" and "/productivity". Does the request checks that need no handler tables
// (see TileRouteHandler) before any tile work; a rejected request touches neither the cache
// nor the loading count. Worker thread only.
class TileProxyRouter {
public:
    TileProxyRouter(TileProxyContext& context, std::vector<std::unique_ptr<TileRouteHandler>> handlers);
    ~TileProxyRouter();

    void route(const TileProxyRequest& request, const TileProxyResponder& responder);

private:
    void routeTiles(const TileProxyRequest& request, const TileProxyResponder& responder);
    void routeTerrainDem(const TileProxyRequest& request, const TileProxyResponder& responder);
    void routeProductivity(const TileProxyRequest& request, const TileProxyResponder& responder);
    // The "url" parameter must be present and name an allowed upstream; answers 400 or 403
    // otherwise.
    bool acceptUpstreamUrl(const QString& url, const TileProxyResponder& responder) const;
    bool offer(const QString& route, const TileProxyRequest& request, const TileProxyResponder& responder);
    // The pass-through tile: from the cache (refreshed in the background when stale), else
    // downloaded once for every request that wants it.
    void servePassThrough(const QString& url, const QString& ext, bool counted, const TileProxyResponder& responder);

    TileProxyContext& _context;
    std::vector<std::unique_ptr<TileRouteHandler>> _handlers;
    QHash<QString, std::vector<TileRouteHandler*>> _byRoute;
};
