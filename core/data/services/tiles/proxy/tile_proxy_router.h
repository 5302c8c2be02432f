#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/tile_route.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class TileProxyContext;

// The routes of the tile proxy: its own "/health" and "/tiles" (the pass-through tile), and
// whatever routes the registered handlers declare. Only GET is served. A request is offered to
// the handlers of its route in their order, each after the checks it declares (see TileRoute),
// so a refused request touches neither the cache nor the loading count; a route nobody serves,
// or a request nobody takes, answers 404 "Route not found". Worker thread only.
class TileProxyRouter {
public:
    TileProxyRouter(TileProxyContext& context, std::vector<std::unique_ptr<TileRouteHandler>> handlers);
    ~TileProxyRouter();

    void route(const TileProxyRequest& request, const TileProxyResponder& responder);

private:
    // One server of a route: a handler, or (null) the proxy's own pass-through tile.
    struct Server {
        TileRoute route;
        TileRouteHandler* handler = nullptr;
    };

    void dispatch(const TileProxyRequest& request, const TileProxyResponder& responder);
    // The pass-through tile: from the cache (refreshed in the background when stale), else
    // downloaded once for every request that wants it.
    void servePassThrough(const QString& url, const QString& ext, bool counted, const TileProxyResponder& responder);

    TileProxyContext& _context;
    std::vector<std::unique_ptr<TileRouteHandler>> _handlers;
    QHash<QString, std::vector<Server>> _byRoute;
};
