#include "core/data/services/tiles/conversion/png_codec.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Largest chunk and total of ancillary chunk data we keep while decoding; image data is
// streamed and not bound by these.
constexpr std::size_t kChunkSizeLimit = std::size_t(16) << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t(32) << 20;

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

bool withinLimits(std::uint32_t width, std::uint32_t height)
{
    return width > 0 && height > 0 && width <= std::uint32_t(PngCodec::kMaxSide)
           && height <= std::uint32_t(PngCodec::kMaxSide)
           && std::size_t(width) * std::size_t(height) <= PngCodec::kMaxPixels;
}

// A decoder over `bytes` whose header has been read and checked against the limits.
Ctx openDecoder(const QByteArray& bytes, spng_ihdr& ihdr)
{
    if (!PngCodec::looksLikePng(bytes))
        return {};
    Ctx ctx(spng_ctx_new(0));
    if (!ctx)
        return {};
    if (spng_set_image_limits(ctx.get(), PngCodec::kMaxSide, PngCodec::kMaxSide) != 0
        || spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit) != 0
        || spng_set_png_buffer(ctx.get(), bytes.constData(), std::size_t(bytes.size())) != 0
        || spng_get_ihdr(ctx.get(), &ihdr) != 0 || !withinLimits(ihdr.width, ihdr.height))
        return {};
    return ctx;
}

// IEND is always these 12 bytes (empty data, fixed CRC).
const QByteArray kIendChunk = QByteArray::fromHex("0000000049454e44ae426082");

template <typename Sample>
bool decodeInto(spng_ctx* ctx, const QByteArray& bytes, std::vector<Sample>& out, int fmt, int flags)
{
    // A body cut anywhere (a dropped connection, a size cap) is not a PNG, even when its image
    // data happens to be complete. libspng stops at IEND's type without reading its CRC, so
    // the whole closing chunk is checked here; bytes after it are refused too.
    if (!bytes.endsWith(kIendChunk))
        return false;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx, fmt, &size) != 0 || size == 0 || size % sizeof(Sample) != 0)
        return false;
    out.resize(size / sizeof(Sample));
    // Read the chunks after the image data as well, so their checksums are verified.
    return spng_decode_image(ctx, out.data(), size, fmt, flags) == 0 && spng_decode_chunks(ctx) == 0;
}

bool validSize(int width, int height)
{
    return width > 0 && height > 0 && withinLimits(std::uint32_t(width), std::uint32_t(height));
}

// Encodes `data` (PNG sample layout, 16-bit samples in host order) under `ihdr`; `prepare` sets PLTE/tRNS.
template <typename Prepare>
std::optional<QByteArray> encodeRaw(spng_ihdr ihdr, const void* data, std::size_t size, PngEncodeOptions options,
                                    Prepare&& prepare)
{
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        return std::nullopt;
    spng_ctx* c = ctx.get();
    const int level = options.compressionLevel < 0 ? 0 : (options.compressionLevel > 9 ? 9 : options.compressionLevel);
    if (spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1) != 0 || spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, level) != 0
        || spng_set_option(c, SPNG_FILTER_CHOICE,
                           options.adaptiveFilter ? SPNG_FILTER_CHOICE_ALL : SPNG_FILTER_CHOICE_NONE)
               != 0
        || spng_set_ihdr(c, &ihdr) != 0 || !prepare(c))
        return std::nullopt;
    if (spng_encode_image(c, data, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    std::size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(c, &length, &error);
    if (!buffer || error != 0) {
        std::free(buffer);
        return std::nullopt;
    }
    QByteArray result(static_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    return result;
}

spng_ihdr makeIhdr(int width, int height, std::uint8_t depth, std::uint8_t colorType)
{
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(width);
    ihdr.height = std::uint32_t(height);
    ihdr.bit_depth = depth;
    ihdr.color_type = colorType;
    return ihdr;
}

bool noChunks(spng_ctx*)
{
    return true;
}

} // namespace

RgbaImage RgbaImage::transparent(int width, int height)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    return image;
}

bool PngCodec::looksLikePng(const QByteArray& bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), kSignature, 8) == 0;
}

std::optional<PngInfo> PngCodec::readInfo(const QByteArray& bytes)
{
    spng_ihdr ihdr{};
    if (!openDecoder(bytes, ihdr))
        return std::nullopt;
    return PngInfo{int(ihdr.width), int(ihdr.height), ihdr.bit_depth, ihdr.color_type, ihdr.interlace_method != 0};
}

namespace {

// A whole image as 4 samples a pixel in `fmt` (RGBA8 or RGBA16), tRNS applied.
template <typename Image, typename Sample>
std::optional<Image> decodeFourChannels(const QByteArray& bytes, std::vector<Sample> Image::*samples, int fmt)
{
    spng_ihdr ihdr{};
    Ctx ctx = openDecoder(bytes, ihdr);
    if (!ctx)
        return std::nullopt;
    Image image;
    image.width = int(ihdr.width);
    image.height = int(ihdr.height);
    if (!decodeInto(ctx.get(), bytes, image.*samples, fmt, SPNG_DECODE_TRNS)
        || (image.*samples).size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    return image;
}

} // namespace

std::optional<RgbaImage> PngCodec::decodeRgba8(const QByteArray& bytes)
{
    return decodeFourChannels(bytes, &RgbaImage::pixels, SPNG_FMT_RGBA8);
}

std::optional<Rgba16Image> PngCodec::decodeRgba16(const QByteArray& bytes)
{
    return decodeFourChannels(bytes, &Rgba16Image::samples, SPNG_FMT_RGBA16);
}

std::optional<IndexedImage> PngCodec::decodeIndexed(const QByteArray& bytes)
{
    spng_ihdr ihdr{};
    Ctx ctx = openDecoder(bytes, ihdr);
    if (!ctx || ihdr.color_type != SPNG_COLOR_TYPE_INDEXED)
        return std::nullopt;
    std::vector<std::uint8_t> packed;
    // SPNG_FMT_RAW keeps the stored bit depth, rows packed and byte-aligned.
    if (!decodeInto(ctx.get(), bytes, packed, SPNG_FMT_RAW, 0))
        return std::nullopt;
    spng_plte plte{};
    if (spng_get_plte(ctx.get(), &plte) != 0 || plte.n_entries == 0 || plte.n_entries > 256)
        return std::nullopt;
    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;

    IndexedImage image;
    image.width = int(ihdr.width);
    image.height = int(ihdr.height);
    image.palette.resize(plte.n_entries);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        const std::uint8_t alpha = hasTrns && i < trns.n_type3_entries && i < 256 ? trns.type3_alpha[i] : 255;
        image.palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, alpha};
    }

    const int depth = ihdr.bit_depth;
    const std::size_t width = ihdr.width;
    const std::size_t rowBytes = (width * std::size_t(depth) + 7) / 8;
    if (packed.size() != rowBytes * ihdr.height)
        return std::nullopt;
    image.indices.resize(width * ihdr.height);
    const unsigned mask = (1u << depth) - 1u;
    for (std::size_t y = 0; y < ihdr.height; ++y) {
        const std::uint8_t* row = packed.data() + y * rowBytes;
        std::uint8_t* out = image.indices.data() + y * width;
        if (depth == 8) {
            std::memcpy(out, row, width);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t bit = x * std::size_t(depth);
                const unsigned shift = 8u - unsigned(depth) - unsigned(bit % 8);
                out[x] = std::uint8_t((row[bit / 8] >> shift) & mask);
            }
        }
    }
    const std::size_t entries = image.palette.size();
    for (std::uint8_t index : image.indices) {
        if (index >= entries)
            return std::nullopt;
    }
    return image;
}

std::optional<QByteArray> PngCodec::encodeRgba8(const RgbaImage& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height) || image.pixels.size() != image.pixelCount() * 4)
        return std::nullopt;
    return encodeRaw(makeIhdr(image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), image.pixels.data(),
                     image.pixels.size(), options, noChunks);
}

std::optional<QByteArray> PngCodec::encodeRgb8(const RgbaImage& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height) || image.pixels.size() != image.pixelCount() * 4)
        return std::nullopt;
    std::vector<std::uint8_t> rgb(image.pixelCount() * 3);
    for (std::size_t i = 0, n = image.pixelCount(); i < n; ++i)
        std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
    return encodeRaw(makeIhdr(image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR), rgb.data(), rgb.size(), options,
                     noChunks);
}

std::optional<QByteArray> PngCodec::encodeRgba16(const Rgba16Image& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height)
        || image.samples.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    // libspng takes 16-bit samples in host order and writes them big-endian.
    return encodeRaw(makeIhdr(image.width, image.height, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), image.samples.data(),
                     image.samples.size() * 2, options, noChunks);
}

std::optional<QByteArray> PngCodec::encodeGray16(const Gray16Image& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height)
        || image.samples.size() != std::size_t(image.width) * std::size_t(image.height))
        return std::nullopt;
    return encodeRaw(makeIhdr(image.width, image.height, 16, SPNG_COLOR_TYPE_GRAYSCALE), image.samples.data(),
                     image.samples.size() * 2, options, noChunks);
}

std::optional<QByteArray> PngCodec::encodeIndexed(const IndexedImage& image, PngEncodeOptions options)
{
    const std::size_t entries = image.palette.size();
    if (!validSize(image.width, image.height) || entries == 0 || entries > 256
        || image.indices.size() != std::size_t(image.width) * std::size_t(image.height))
        return std::nullopt;
    for (std::uint8_t index : image.indices) {
        if (index >= entries)
            return std::nullopt;
    }
    const auto prepare = [&](spng_ctx* c) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(entries);
        std::size_t lastTranslucent = 0;
        bool anyTranslucent = false;
        for (std::size_t i = 0; i < entries; ++i) {
            plte.entries[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2], 0};
            if (image.palette[i][3] != 255) {
                anyTranslucent = true;
                lastTranslucent = i;
            }
        }
        if (spng_set_plte(c, &plte) != 0)
            return false;
        if (!anyTranslucent)
            return true;
        spng_trns trns{};
        trns.n_type3_entries = std::uint32_t(lastTranslucent + 1);
        for (std::size_t i = 0; i <= lastTranslucent; ++i)
            trns.type3_alpha[i] = image.palette[i][3];
        return spng_set_trns(c, &trns) == 0;
    };
    return encodeRaw(makeIhdr(image.width, image.height, 8, SPNG_COLOR_TYPE_INDEXED), image.indices.data(),
                     image.indices.size(), options, prepare);
}

std::optional<QByteArray> PngCodec::encodeRgba8Compact(const RgbaImage& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height) || image.pixels.size() != image.pixelCount() * 4)
        return std::nullopt;
    // Open addressing over the packed colour; 1024 slots keep probes short for 256 colours.
    constexpr std::size_t kSlots = 1024;
    std::array<std::uint32_t, kSlots> keys{};
    std::array<std::uint16_t, kSlots> slotIndex{};
    std::array<bool, kSlots> used{};
    IndexedImage indexed;
    indexed.width = image.width;
    indexed.height = image.height;
    indexed.indices.resize(image.pixelCount());
    const std::uint8_t* p = image.pixels.data();
    std::uint32_t lastColour = 0;
    int lastIndex = -1;
    for (std::size_t i = 0, n = image.pixelCount(); i < n; ++i, p += 4) {
        std::uint32_t colour;
        std::memcpy(&colour, p, 4);
        if (colour != lastColour || lastIndex < 0) {
            std::size_t s = (colour * 2654435761u) >> 22;
            while (used[s] && keys[s] != colour)
                s = (s + 1) & (kSlots - 1);
            if (!used[s]) {
                if (indexed.palette.size() == 256)
                    return encodeRgba8(image, options);
                used[s] = true;
                keys[s] = colour;
                slotIndex[s] = std::uint16_t(indexed.palette.size());
                indexed.palette.push_back({p[0], p[1], p[2], p[3]});
            }
            lastColour = colour;
            lastIndex = slotIndex[s];
        }
        indexed.indices[i] = std::uint8_t(lastIndex);
    }
    return encodeIndexed(indexed, options);
}
