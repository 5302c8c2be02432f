#include "core/data/services/tiles/conversion/converted_tile_keys.h"

#include "core/data/services/tiles/conversion/terrain_dem_tile_service.h"
#include "core/data/services/tiles/conversion/tile_decoder.h"
#include "core/utils/number_text.h"

QString ConvertedTileKeys::transcode(const TileDecoder& decoder, const QString& upstreamUrl)
{
    return QStringLiteral("transcode://") + decoder.id() + QStringLiteral("/v") + QString::number(decoder.version())
           + QStringLiteral("::") + upstreamUrl;
}

QString ConvertedTileKeys::colorize(const TileColorizer& colorizer, double maskMin, double maskMax,
                                    const QString& upstreamUrl)
{
    return QStringLiteral("colorize://") + colorizer.id() + QStringLiteral("/v") + QString::number(colorizer.version())
           + QLatin1Char('/') + NumberText::plain(maskMin) + QLatin1Char('/') + NumberText::plain(maskMax)
           + QStringLiteral("::") + upstreamUrl;
}

QString ConvertedTileKeys::terrainDem(const QString& upstreamUrl)
{
    return QStringLiteral("terrain-dem://v") + QString::number(TerrainDemTileService::kVersion) + QStringLiteral("::")
           + upstreamUrl;
}
