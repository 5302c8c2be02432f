/*
 * Wraps a colorizer's pixel function in PNG decoding and encoding, keeping apart a tile that
 * cannot be decoded (nothing) and a mask that cannot be used (the input bytes).
 */
#include "core/data/services/tiles/conversion/tile_colorizer.h"

#include "core/data/services/tiles/conversion/png_codec.h"

std::optional<QByteArray> TileColorizer::colorizeDecoded(
    const QByteArray& pngBytes, const std::function<std::optional<RgbaImage>(const RgbaImage&)>& pixels)
{
    const std::optional<RgbaImage> image = PngCodec::decodeRgba8(pngBytes);
    if (!image)
        return std::nullopt;
    const std::optional<RgbaImage> out = pixels(*image);
    if (!out)
        return pngBytes;
    return PngCodec::encodeRgba8Compact(*out);
}
