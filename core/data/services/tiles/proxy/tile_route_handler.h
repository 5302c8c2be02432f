#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/tile_route.h"

#include <functional>
#include <memory>

class TileProxyContext;

// A handler that plugs into the tile proxy's router for one route. Handlers are made by their
// factory on the proxy worker's thread each time a worker starts, live as long as that worker
// and are called only on its thread.
//
// A handler declares its route and the request checks that need none of its own tables (see
// TileRoute); the router runs them before the handler sees a request. Checks that need the
// handler's tables (decoder and colorizer ids, the species table) are the handler's.
//
// Several handlers may serve one route; they are offered a request in the order they were
// registered, each after its own checks, until one takes it. "tiles" is also the proxy's own
// route: a request that every handler declines there gets the pass-through tile.
class TileRouteHandler {
public:
    virtual ~TileRouteHandler() = default;

    // What this handler serves and what a request must satisfy first. Read once, when the
    // router is made.
    virtual TileRoute route() const = 0;

    // Takes the request (answer through `responder`, now or later) and answers true, or
    // declines with false without answering: "tiles" then serves the pass-through tile, other
    // routes answer 404 "Route not found" when no later handler takes it. An exception that
    // escapes answers 500 "Internal Server Error".
    virtual bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) = 0;
};

// Makes a handler for one worker. Called on that worker's thread with its context, which
// outlives the handler. Must be safe to call from any thread (capture copies only).
using TileRouteHandlerFactory = std::function<std::unique_ptr<TileRouteHandler>(TileProxyContext& context)>;
