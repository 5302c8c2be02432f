/*
 * Connects the flattening of elevation tiles to the tile proxy. The route description tells the
 * proxy what to accept, and each request then goes to one converted-tile flow, made with the
 * handler and kept for its lifetime, together with a cache key, the upstream address and the
 * renderer.
 */
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"

#include "core/data/services/tiles/conversion/converted_tile_keys.h"
#include "core/data/services/tiles/conversion/terrain_dem_tile_service.h"
#include "core/utils/log_categories.h"

TerrainDemRouteHandler::TerrainDemRouteHandler(TileProxyContext& context)
    : _flow(std::make_unique<ConvertedTileFlow>(context, lcTilesConversion))
{
}

TileRoute TerrainDemRouteHandler::route() const
{
    TileRoute route;
    route.name = QStringLiteral("terrain-dem");
    route.extensions = {QStringLiteral("png")};
    route.upstreamUrlKeys = {QStringLiteral("url")};
    return route;
}

bool TerrainDemRouteHandler::handle(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    const QString url = request.url();
    // A failing flattening is an internal error of this route (500), not an upstream one.
    _flow->serve(ConvertedTileKeys::terrainDem(url), url, request.counted(), &TerrainDemTileService::renderTile,
                 {QStringLiteral("No terrain DEM tile available"), true}, responder);
    // Does not depend on how the flow fares: the responder carries its answer, not this result.
    return true;
}

TileRouteHandlerFactory TerrainDemRouteHandler::factory()
{
    return [](TileProxyContext& context) -> std::unique_ptr<TileRouteHandler> {
        return std::make_unique<TerrainDemRouteHandler>(context);
    };
}
