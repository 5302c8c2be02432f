// libFuzzer target over the PNG adapter: every decode entry point on arbitrary bytes, and a
// lossless round trip of whatever decodes. Input: one flag byte (bit 0: repair chunk CRCs
// first, so that mutations reach the decoder), then the PNG bytes.
#include "core/data/services/tiles/conversion/png_codec.h"

#include "tests/fuzz/fuzz_support.h"

using FuzzSupport::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        FuzzSupport::fixChunkCrcs(bytes);

    const std::optional<PngInfo> info = PngCodec::readInfo(bytes);
    const std::optional<RgbaImage> rgba = PngCodec::decodeRgba8(bytes);
    const std::optional<Rgba16Image> rgba16 = PngCodec::decodeRgba16(bytes);
    const std::optional<IndexedImage> indexed = PngCodec::decodeIndexed(bytes);

    if ((rgba || rgba16 || indexed) && !info)
        fail("decoded without a readable header");
    if (rgba) {
        if (rgba->width != info->width || rgba->height != info->height || rgba->pixels.size() != rgba->pixelCount() * 4)
            fail("RGBA8 size");
        for (const auto& encode : {PngCodec::encodeRgba8, PngCodec::encodeRgba8Compact}) {
            const std::optional<QByteArray> again = encode(*rgba, {});
            if (!again)
                fail("RGBA8 re-encode");
            const std::optional<RgbaImage> back = PngCodec::decodeRgba8(*again);
            if (!back || back->pixels != rgba->pixels)
                fail("RGBA8 round trip");
        }
    }
    if (rgba16 && rgba16->samples.size() != std::size_t(rgba16->width) * std::size_t(rgba16->height) * 4)
        fail("RGBA16 size");
    if (indexed) {
        if (info->colorType != 3
            || indexed->indices.size() != std::size_t(indexed->width) * std::size_t(indexed->height))
            fail("indexed shape");
        for (std::uint8_t index : indexed->indices) {
            if (index >= indexed->palette.size())
                fail("index outside palette");
        }
        const std::optional<QByteArray> again = PngCodec::encodeIndexed(*indexed);
        if (!again)
            fail("indexed re-encode");
        const std::optional<IndexedImage> back = PngCodec::decodeIndexed(*again);
        if (!back || back->indices != indexed->indices || back->palette != indexed->palette)
            fail("indexed round trip");
    }
    return 0;
}
