#pragma once

#include "core/data/services/tiles/proxy/converted_tile_flow.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"

#include <memory>

// The "terrain-dem" route: the upstream elevation tile flattened at sea level
// (TerrainDemTileService) through the converted-tile flow, stored under
// "terrain-dem://v1::<url>". The router has checked the extension and the `url`.
class TerrainDemRouteHandler final : public TileRouteHandler {
public:
    explicit TerrainDemRouteHandler(TileProxyContext& context, int maxThreads = ConvertedTileFlow::defaultMaxThreads());

    QString route() const override { return QStringLiteral("terrain-dem"); }
    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override;

    static TileRouteHandlerFactory factory(int maxThreads = ConvertedTileFlow::defaultMaxThreads());

private:
    std::unique_ptr<ConvertedTileFlow> _flow;
};
