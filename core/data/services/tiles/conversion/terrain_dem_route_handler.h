#pragma once

#include "core/data/services/tiles/proxy/converted_tile_flow.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"

#include <memory>

// The "terrain-dem" route: the upstream elevation tile flattened at sea level
// (TerrainDemTileService) through the converted-tile flow, stored under
// "terrain-dem://v1::<url>". Serves "png" only (else 404 "Route not found") and asks for an
// allowed upstream in `url` (400 when missing, 403 when not allowed).
class TerrainDemRouteHandler final : public TileRouteHandler {
public:
    explicit TerrainDemRouteHandler(TileProxyContext& context);

    TileRoute route() const override;
    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override;

    // For TileProxyOptions::routeHandlers.
    static TileRouteHandlerFactory factory();

private:
    std::unique_ptr<ConvertedTileFlow> _flow;
};
