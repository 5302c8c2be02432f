#pragma once

#include "core/data/services/tiles/proxy/converted_tile_flow.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"

#include <QStringView>

#include <functional>
#include <memory>

class TileColorizer;
class TileDecoder;

// Where the converters of the "tiles" route come from. The defaults are kTileDecoders and
// kTileColorizers; whatever a lookup returns must live as long as the process.
struct TileConverterLookup {
    std::function<const TileDecoder*(QStringView id)> decoder;
    std::function<const TileColorizer*(QStringView id)> colorizer;

    static TileConverterLookup tables();
};

// The decode and colorize branches of the "tiles" route. It asks for an allowed upstream in
// `url` (400 when missing, 403 when not allowed); then a `decode` id not in the decoder table,
// then a `colorize` id not in the colorizer table, answers 400; a valid `decode` gives the
// decoded tile (even with `colorize` too); a valid `colorize` with both `maskMin` and `maskMax`
// readable gives the recoloured tile; anything else is declined and passes through.
class ConvertedTileRouteHandler final : public TileRouteHandler {
public:
    ConvertedTileRouteHandler(TileProxyContext& context, TileConverterLookup lookup);

    TileRoute route() const override;
    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override;

    // For TileProxyOptions::routeHandlers.
    static TileRouteHandlerFactory factory(TileConverterLookup lookup = TileConverterLookup::tables());

private:
    TileConverterLookup _lookup;
    std::unique_ptr<ConvertedTileFlow> _flow;
};
