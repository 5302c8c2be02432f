#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"

#include "core/data/services/tiles/conversion/converted_tile_keys.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"
#include "core/utils/log_categories.h"
#include "core/utils/number_text.h"

namespace {

const QString kDecode = QStringLiteral("decode");
const QString kColorize = QStringLiteral("colorize");
const QString kMaskMin = QStringLiteral("maskMin");
const QString kMaskMax = QStringLiteral("maskMax");

TileProxyResponse unknown(const char* what, const QString& id)
{
    return TileProxyResponse::text(400, QStringLiteral("Bad Request: unknown %1 \"%2\"").arg(QLatin1String(what), id));
}

} // namespace

TileConverterLookup TileConverterLookup::tables()
{
    return {[](QStringView id) { return kTileDecoders.find(id); },
            [](QStringView id) { return kTileColorizers.find(id); }};
}

ConvertedTileRouteHandler::ConvertedTileRouteHandler(TileProxyContext& context, TileConverterLookup lookup)
    : _lookup(std::move(lookup)), _flow(std::make_unique<ConvertedTileFlow>(context, lcTilesConversion))
{
}

TileRoute ConvertedTileRouteHandler::route() const
{
    TileRoute route;
    route.name = QStringLiteral("tiles");
    route.upstreamUrlKeys = {QStringLiteral("url")};
    return route;
}

bool ConvertedTileRouteHandler::handle(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    const TileDecoder* decoder = nullptr;
    if (request.has(kDecode)) {
        decoder = _lookup.decoder(request.value(kDecode));
        if (!decoder) {
            responder.send(unknown("decoder", request.value(kDecode)));
            return true;
        }
    }
    const TileColorizer* colorizer = nullptr;
    if (request.has(kColorize)) {
        colorizer = _lookup.colorizer(request.value(kColorize));
        if (!colorizer) {
            responder.send(unknown("colorizer", request.value(kColorize)));
            return true;
        }
    }

    const QString url = request.url();
    if (decoder) {
        _flow->serve(
            ConvertedTileKeys::transcode(*decoder, url), url, request.counted(),
            [decoder](const QByteArray& png) { return decoder->transcode(png); },
            {QStringLiteral("No transcoded tile available")}, responder);
        return true;
    }
    if (!colorizer)
        return false;
    const std::optional<double> maskMin = NumberText::parseDecimal(request.value(kMaskMin));
    const std::optional<double> maskMax = NumberText::parseDecimal(request.value(kMaskMax));
    if (!maskMin || !maskMax)
        return false;
    const double lo = *maskMin, hi = *maskMax;
    _flow->serve(
        ConvertedTileKeys::colorize(*colorizer, lo, hi, url), url, request.counted(),
        [colorizer, lo, hi](const QByteArray& png) { return colorizer->colorize(png, lo, hi); },
        {QStringLiteral("No colorized tile available")}, responder);
    return true;
}

TileRouteHandlerFactory ConvertedTileRouteHandler::factory(TileConverterLookup lookup)
{
    return [lookup = std::move(lookup)](TileProxyContext& context) -> std::unique_ptr<TileRouteHandler> {
        return std::make_unique<ConvertedTileRouteHandler>(context, lookup);
    };
}
