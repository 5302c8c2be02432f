// libFuzzer target over every converter entry point: both decoders' transcode, colorize of all
// ten colorizers, the terrain flattening and point decoding.
//
// Input: [0] converter, [1..8] maskMin and [9..16] maskMax as raw doubles (NaN and infinities
// included), [17] image form, [18] width - 1, then data. Form 0 hands the data over as PNG
// bytes unchanged; the other forms build a valid PNG from the data (RGBA, RGB, indexed,
// 16-bit grey, 16-bit RGBA) so that the pixel loops see every colour and every odd shape.
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/terrain_dem_tile_service.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"

#include "tests/fuzz/fuzz_support.h"

#include <cstring>

using FuzzSupport::fail;

namespace {

std::optional<QByteArray> buildPng(int form, int width, const std::uint8_t* data, std::size_t size)
{
    const auto rows = [&](std::size_t bytesPerPixel) {
        return int(std::min<std::size_t>(size / (bytesPerPixel * std::size_t(width)), 64));
    };
    switch (form) {
    case 1:
    case 2: {
        const std::size_t bpp = form == 1 ? 4 : 3;
        const int height = rows(bpp);
        if (height == 0)
            return std::nullopt;
        RgbaImage image = RgbaImage::transparent(width, height);
        for (std::size_t i = 0; i < image.pixelCount(); ++i) {
            std::memcpy(&image.pixels[i * 4], data + i * bpp, bpp);
            if (bpp == 3)
                image.pixels[i * 4 + 3] = 255;
        }
        return form == 1 ? PngCodec::encodeRgba8(image) : PngCodec::encodeRgb8(image);
    }
    case 3: {
        if (size < 1)
            return std::nullopt;
        const std::size_t entries = std::size_t(data[0]) + 1;
        if (size < 1 + entries * 4)
            return std::nullopt;
        IndexedImage image;
        for (std::size_t i = 0; i < entries; ++i)
            image.palette.push_back({data[1 + i * 4], data[2 + i * 4], data[3 + i * 4], data[4 + i * 4]});
        const std::uint8_t* pixels = data + 1 + entries * 4;
        const std::size_t left = size - 1 - entries * 4;
        image.width = width;
        image.height = int(std::min<std::size_t>(left / std::size_t(width), 64));
        if (image.height == 0)
            return std::nullopt;
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(image.height); ++i)
            image.indices.push_back(std::uint8_t(pixels[i] % entries));
        return PngCodec::encodeIndexed(image);
    }
    case 4: {
        const int height = rows(2);
        if (height == 0)
            return std::nullopt;
        Gray16Image image{width, height, {}};
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i)
            image.samples.push_back(std::uint16_t(data[2 * i] << 8 | data[2 * i + 1]));
        return PngCodec::encodeGray16(image);
    }
    default: {
        const int height = rows(8);
        if (height == 0)
            return std::nullopt;
        Rgba16Image image{width, height, {}};
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height) * 4; ++i)
            image.samples.push_back(std::uint16_t(data[2 * i] << 8 | data[2 * i + 1]));
        return PngCodec::encodeRgba16(image);
    }
    }
}

// A converter's answer is nothing, the input itself, or a PNG of the input's size.
void checkOutput(const std::optional<QByteArray>& out, const QByteArray& input, bool inputDecodes)
{
    if (!out) {
        return;
    }
    if (!inputDecodes)
        fail("output from an undecodable input");
    if (*out == input)
        return;
    const std::optional<PngInfo> in = PngCodec::readInfo(input);
    const std::optional<RgbaImage> image = PngCodec::decodeRgba8(*out);
    if (!image || !in || image->width != in->width || image->height != in->height)
        fail("output is not a PNG of the input's size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 19)
        return 0;
    const int converter = data[0] % 13;
    double maskMin = 0, maskMax = 0;
    std::memcpy(&maskMin, data + 1, 8);
    std::memcpy(&maskMax, data + 9, 8);
    const int form = data[17] % 6;
    const int width = data[18] % 64 + 1;
    const std::uint8_t* rest = data + 19;
    const std::size_t restSize = size - 19;

    QByteArray png;
    if (form == 0) {
        png = QByteArray(reinterpret_cast<const char*>(rest), qsizetype(restSize));
        FuzzSupport::fixChunkCrcs(png);
    } else {
        const std::optional<QByteArray> built = buildPng(form, width, rest, restSize);
        if (!built)
            return 0;
        png = *built;
    }
    const bool decodes = PngCodec::decodeRgba8(png).has_value();
    if (form != 0 && !decodes)
        fail("a PNG of our own encoder does not decode");

    const QStringList colorizers = kTileColorizers.ids();
    if (converter < 2) {
        const TileDecoder* decoder = kTileDecoders.find(converter == 0 ? u"sst_f" : u"chl_log10");
        checkOutput(decoder->transcode(png), png, decodes);
        (void)decoder->decodePointValue(data[1], data[2], data[3]);
    } else if (converter < 12) {
        const TileColorizer* colorizer = kTileColorizers.find(colorizers[converter - 2]);
        checkOutput(colorizer->colorize(png, maskMin, maskMax), png, decodes);
    } else {
        checkOutput(TerrainDemTileService::renderTile(png), png, decodes);
    }
    return 0;
}
