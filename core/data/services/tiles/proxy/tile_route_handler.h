#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"

#include <QString>

#include <functional>
#include <memory>

class TileProxyContext;

// A handler that plugs into the tile proxy's router for one route ("tiles", "terrain-dem",
// "productivity"). Handlers are made by their factory on the proxy worker's thread each
// time a worker starts, live as long as that worker and are called only on its thread.
//
// Before a handler sees a request the router has done the checks that need no tables of
// the handler:
// - "tiles": `url` present and non-empty (else 400), its origin allowed (else 403);
// - "terrain-dem": extension "png" (else 404 "Route not found"), `url` as for "tiles";
// - "productivity": <z>, <x>, <y> whole numbers with 0 ≤ z ≤ 24 and 0 ≤ x, y < 2^z (else 400
//   "Bad Request: invalid tile coords"), `sst`, `chl`, `agg`, `fish` present (else 400 "Bad Request: missing source
//   parameters"), every non-empty source template's origin allowed (else 403).
// Checks that need the handler's own tables (decoder and colorizer ids, the species table)
// are the handler's.
class TileRouteHandler {
public:
    virtual ~TileRouteHandler() = default;

    // The first path segment this handler serves.
    virtual QString route() const = 0;

    // Takes the request (answer through `responder`, now or later) and answers true, or
    // declines with false without answering: "tiles" then serves the pass-through tile, other
    // routes answer 404 "Route not found". An exception that escapes answers 500 "Internal
    // Server Error".
    virtual bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) = 0;
};

// Makes a handler for one worker. Called on that worker's thread with its context, which
// outlives the handler. Must be safe to call from any thread (capture copies only).
using TileRouteHandlerFactory = std::function<std::unique_ptr<TileRouteHandler>(TileProxyContext& context)>;
