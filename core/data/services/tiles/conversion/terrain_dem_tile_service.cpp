/*
 * Decodes an elevation PNG, raises whatever lies below sea level to 0 m and encodes it again only
 * if a pixel changed.
 */
#include "core/data/services/tiles/conversion/terrain_dem_tile_service.h"

#include "core/data/services/tiles/conversion/png_codec.h"

std::optional<QByteArray> TerrainDemTileService::renderTile(const QByteArray& pngBytes)
{
    std::optional<RgbaImage> image = PngCodec::decodeRgba8(pngBytes);
    if (!image)
        return std::nullopt;
    if (!flattenPixels(*image))
        return pngBytes;
    return PngCodec::encodeRgba8(*image);
}

bool TerrainDemTileService::flattenPixels(RgbaImage& image)
{
    bool changed = false;
    std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0, n = image.pixelCount(); i < n; ++i, p += 4) {
        if (p[3] == 0)
            continue;
        // (1, 134, 159) gives 65536 + 34304 + 159 = 99999, that is -0.1 m, and is raised; (1, 134,
        // 160) gives 100000 and stays.
        const int v = p[0] * 65536 + p[1] * 256 + p[2];
        if (v < kSeaLevelValue) {
            p[0] = 1;
            p[1] = 134;
            p[2] = 160;
            changed = true;
        }
    }
    return changed;
}
