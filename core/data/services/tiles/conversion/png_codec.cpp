#include "core/data/services/tiles/conversion/png_codec.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- Writing: filtered rows compressed by libdeflate in one IDAT, chunks written here.

// One compressor per level and thread: making one costs far more than compressing a tile.
libdeflate_compressor* compressorFor(int level)
{
    struct Deleter {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::array<std::unique_ptr<libdeflate_compressor, Deleter>, PngEncodeOptions::kMaxLevel + 1> kept;
    auto& slot = kept[std::size_t(level)];
    if (!slot)
        slot.reset(libdeflate_alloc_compressor(level));
    return slot.get();
}

void putU32(QByteArray& out, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// Appends a chunk: length, type, data, CRC over type and data.
void putChunk(QByteArray& out, const char* type, const void* data, std::size_t size)
{
    putU32(out, std::uint32_t(size));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    if (size > 0)
        out.append(static_cast<const char*>(data), qsizetype(size));
    const std::uint32_t crc = libdeflate_crc32(0, out.constData() + typeAt, std::size_t(out.size() - typeAt));
    putU32(out, crc);
}

// The Paeth predictor of the byte with left a, above b, upper left c. With p = a + b - c:
// |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
std::uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Writes `row` under filter `type` (1 sub, 2 up, 3 average, 4 Paeth) into `out`; `previous`
// is the unfiltered row above (zeros for the first), `bpp` the bytes per pixel (at least 1).
void filterRow(int type, const std::uint8_t* row, const std::uint8_t* previous, std::size_t length, std::size_t bpp,
               std::uint8_t* out)
{
    for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) / 2;
            break;
        default:
            predicted = paeth(a, b, c);
            break;
        }
        out[i] = std::uint8_t(row[i] - predicted);
    }
}

// Sum of the filtered bytes as signed values: the usual measure for picking a row's filter.
std::size_t filterCost(const std::uint8_t* bytes, std::size_t length)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

struct RawImage {
    int width = 0;
    int height = 0;
    std::uint8_t depth = 8; // 8 or 16; 16-bit samples in host order
    std::uint8_t colorType = 0;
    int channels = 1;
    const void* data = nullptr;
};

// Per-thread room for the filtered rows and the zlib stream between the pixels and the file.
// Tiles come one after another on a few threads: fresh buffers of this size would be taken from
// and given back to the system (page faults) on every tile. Buffers larger than kKeptScratch
// are not kept: each goes when the use that took it ends (ScratchGiveBack), so a burst of large
// conversions leaves no buffer of its size behind on any of the pool's threads.
constexpr std::size_t kKeptScratch = std::size_t(4) << 20;

struct ScratchSlot {
    std::unique_ptr<std::uint8_t[]> kept;
    std::size_t keptSize = 0;
    std::unique_ptr<std::uint8_t[]> own;

    // `size` bytes, contents left as they were. Valid until the next call on this slot.
    std::uint8_t* take(std::size_t size)
    {
        own.reset();
        if (size > kKeptScratch) {
            own.reset(new std::uint8_t[size]);
            return own.get();
        }
        if (keptSize < size) {
            kept.reset(new std::uint8_t[size]);
            keptSize = size;
        }
        return kept.get();
    }
    // Frees a buffer too large to keep; a kept one stays for the next tile.
    void giveBack() { own.reset(); }
};

// Gives a slot's large buffer back when the scope that took it ends.
class ScratchGiveBack {
public:
    explicit ScratchGiveBack(ScratchSlot& slot) : _slot(slot) {}
    ~ScratchGiveBack() { _slot.giveBack(); }
    ScratchGiveBack(const ScratchGiveBack&) = delete;
    ScratchGiveBack& operator=(const ScratchGiveBack&) = delete;

private:
    ScratchSlot& _slot;
};

struct Scratch {
    ScratchSlot rows;   // filtered rows, each behind its filter byte
    ScratchSlot stream; // the compressed image data
};

Scratch& scratch()
{
    thread_local Scratch kept;
    return kept;
}

// Writes the image's rows to `filtered`, each behind its filter byte: filter "none"
// throughout, or per row the filter whose output looks most compressible.
void filterRows(const RawImage& image, PngEncodeOptions options, std::uint8_t* filtered)
{
    const std::size_t bpp = std::size_t(image.channels) * (image.depth / 8);
    const std::size_t rowBytes = std::size_t(image.width) * bpp;
    const std::size_t height = std::size_t(image.height);
    std::vector<std::uint8_t> current, above, candidate, best;
    if (image.depth == 16)
        current.resize(rowBytes);
    if (options.adaptiveFilter) {
        current.resize(rowBytes);
        above.assign(rowBytes, 0);
        candidate.resize(rowBytes);
        best.resize(rowBytes);
    }
    const auto* source = static_cast<const std::uint8_t*>(image.data);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = source + y * rowBytes;
        if (image.depth == 16) {
            // PNG stores 16-bit samples big-endian.
            for (std::size_t i = 0; i + 1 < rowBytes; i += 2) {
                std::uint16_t sample;
                std::memcpy(&sample, row + i, 2);
                current[i] = std::uint8_t(sample >> 8);
                current[i + 1] = std::uint8_t(sample);
            }
            row = current.data();
        }
        std::uint8_t* out = filtered + y * (rowBytes + 1);
        if (!options.adaptiveFilter) {
            out[0] = 0;
            std::memcpy(out + 1, row, rowBytes);
            continue;
        }
        int bestType = 0;
        std::memcpy(best.data(), row, rowBytes);
        std::size_t bestCost = filterCost(row, rowBytes);
        for (int type = 1; type <= 4; ++type) {
            filterRow(type, row, above.data(), rowBytes, bpp, candidate.data());
            const std::size_t cost = filterCost(candidate.data(), rowBytes);
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
                best.swap(candidate);
            }
        }
        out[0] = std::uint8_t(bestType);
        std::memcpy(out + 1, best.data(), rowBytes);
        std::memcpy(above.data(), row, rowBytes);
    }
}

// Room a zlib stream of `size` bytes may need: stored blocks at worst, with their headers.
std::size_t zlibBound(std::size_t size)
{
    return size + size / 64 + 1024;
}

// The fastest setting: ISA-L's igzip at its level 2, which on tiles writes about what zlib's
// level 1 writes, in a fraction of the time of libdeflate's level 1. Its state and buffer are
// kept per thread. The zlib stream's size, or 0 when it does not fit `capacity`.
std::size_t igzipCompress(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    struct State {
        isal_zstream stream;
        std::array<std::uint8_t, ISAL_DEF_LVL2_DEFAULT> levelBuffer;
    };
    thread_local const std::unique_ptr<State> kept = std::make_unique<State>();
    if (size > 0xffffffffu || capacity > 0xffffffffu)
        return 0;
    isal_zstream& stream = kept->stream;
    isal_deflate_stateless_init(&stream);
    stream.level = 2;
    stream.level_buf = kept->levelBuffer.data();
    stream.level_buf_size = std::uint32_t(kept->levelBuffer.size());
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.avail_in = std::uint32_t(size);
    stream.next_out = out;
    stream.avail_out = std::uint32_t(capacity);
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0)
        return 0;
    return stream.total_out;
}

// The zlib stream of `size` bytes at `in` at `level`, written to `out`; its size, or 0 when it
// does not fit `capacity`.
std::size_t compress(const std::uint8_t* in, std::size_t size, int level, std::uint8_t* out, std::size_t capacity)
{
    if (level == 1) {
        if (const std::size_t written = igzipCompress(in, size, out, capacity))
            return written;
    }
    libdeflate_compressor* compressor = compressorFor(level);
    if (!compressor || libdeflate_zlib_compress_bound(compressor, size) > capacity)
        return 0;
    return libdeflate_zlib_compress(compressor, in, size, out, capacity);
}

// A whole PNG: IHDR, the palette chunks when given (PLTE, then tRNS), one IDAT, IEND.
std::optional<QByteArray> writePng(const RawImage& image, PngEncodeOptions options, const QByteArray& plte = {},
                                   const QByteArray& trns = {})
{
    const std::size_t bpp = std::size_t(image.channels) * (image.depth / 8);
    const std::size_t rawSize = (std::size_t(image.width) * bpp + 1) * std::size_t(image.height);
    Scratch& room = scratch();
    std::uint8_t* filtered = room.rows.take(rawSize);
    const ScratchGiveBack rowsBack(room.rows);
    filterRows(image, options, filtered);
    const std::size_t capacity = zlibBound(rawSize);
    std::uint8_t* stream = room.stream.take(capacity);
    const ScratchGiveBack streamBack(room.stream);
    const int level = std::clamp(options.compressionLevel, 0, PngEncodeOptions::kMaxLevel);
    const std::size_t size = compress(filtered, rawSize, level, stream, capacity);
    if (size == 0 || size > 0x7fffffff)
        return std::nullopt;

    QByteArray out;
    out.reserve(qsizetype(size) + plte.size() + trns.size() + 8 + 25 + 3 * 12 + 12);
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    QByteArray ihdr;
    putU32(ihdr, std::uint32_t(image.width));
    putU32(ihdr, std::uint32_t(image.height));
    const char rest[5] = {char(image.depth), char(image.colorType), 0, 0, 0}; // deflate, adaptive filters, no interlace
    ihdr.append(rest, 5);
    putChunk(out, "IHDR", ihdr.constData(), std::size_t(ihdr.size()));
    if (!plte.isEmpty())
        putChunk(out, "PLTE", plte.constData(), std::size_t(plte.size()));
    if (!trns.isEmpty())
        putChunk(out, "tRNS", trns.constData(), std::size_t(trns.size()));
    putChunk(out, "IDAT", stream, size);
    out.append(kIendChunk);
    return out;
}

// ---- Reading the common tiles directly: 8-bit RGB, RGBA or indexed, not interlaced, with no
// chunks besides IHDR, PLTE, tRNS (indexed only), IDAT and IEND. Every chunk's CRC is checked
// and the zlib stream is inflated by libdeflate in one call. Anything else, and anything that
// does not come out exactly right, is left to libspng, which then decodes it or refuses it.

std::uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

struct DirectImage {
    int width = 0;
    int height = 0;
    std::uint8_t colorType = 0;
    std::vector<std::uint8_t> samples; // unfiltered rows, no filter bytes
    std::vector<std::array<std::uint8_t, 4>> palette;
};

libdeflate_decompressor* decompressor()
{
    struct Deleter {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Deleter> kept(libdeflate_alloc_decompressor());
    return kept.get();
}

// ---- Undoing row filters. Sub, average and Paeth depend on the pixel to the left, so a row is
// walked one pixel at a time; with SSE2 the bytes of a pixel are done together in 16-bit lanes,
// without branches. Each function reads the filtered row `in` and writes the row `out`; `above`
// is the unfiltered row above (zeros for the first).

void unfilterRowScalar(int type, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* above,
                       std::size_t rowBytes, std::size_t bpp)
{
    const std::size_t first = std::min(bpp, rowBytes); // bytes without a left neighbour
    switch (type) {
    case 0:
        std::memcpy(out, in, rowBytes);
        break;
    case 1:
        std::memcpy(out, in, first);
        for (std::size_t i = bpp; i < rowBytes; ++i)
            out[i] = std::uint8_t(in[i] + out[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = std::uint8_t(in[i] + above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < first; ++i)
            out[i] = std::uint8_t(in[i] + above[i] / 2);
        for (std::size_t i = bpp; i < rowBytes; ++i)
            out[i] = std::uint8_t(in[i] + (out[i - bpp] + above[i]) / 2);
        break;
    default:
        for (std::size_t i = 0; i < first; ++i)
            out[i] = std::uint8_t(in[i] + above[i]);
        if (bpp == 1) {
            // One chain through the row: keep what does not depend on the left byte off it.
            int a = out[0];
            for (std::size_t i = 1; i < rowBytes; ++i) {
                const int b = above[i], c = above[i - 1];
                const int pa = std::abs(b - c), toB = a - c;
                const int pb = std::abs(toB), pc = std::abs(toB + b - c);
                const int bOrC = pb <= pc ? b : c;
                a = std::uint8_t(in[i] + ((pa <= pb) & (pa <= pc) ? a : bOrC));
                out[i] = std::uint8_t(a);
            }
            break;
        }
        for (std::size_t i = bpp; i < rowBytes; ++i)
            out[i] = std::uint8_t(in[i] + paeth(out[i - bpp], above[i], above[i - bpp]));
        break;
    }
}

#if defined(__SSE2__)
// Pixels of 3 or 4 bytes, each widened to 16-bit lanes. Loads and stores move exactly `Bpp`
// bytes, so nothing past a row is read or written.
template <std::size_t Bpp>
__m128i loadPixel(const std::uint8_t* p)
{
    std::uint32_t v;
    if constexpr (Bpp == 4) {
        std::memcpy(&v, p, 4);
    } else { // assembled in a register: a 3-byte copy through memory stalls the 4-byte load after it
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        v = std::uint32_t(low) | std::uint32_t(p[2]) << 16;
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

template <std::size_t Bpp>
void storePixel(std::uint8_t* p, __m128i lanes)
{
    const auto v = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    if constexpr (Bpp == 4) {
        std::memcpy(p, &v, 4);
    } else {
        const auto low = std::uint16_t(v);
        std::memcpy(p, &low, 2);
        p[2] = std::uint8_t(v >> 16);
    }
}

// Sub (1), average (3) or Paeth (4).
template <std::size_t Bpp>
void unfilterRowPixels(int type, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* above,
                       std::size_t rowBytes)
{
    const __m128i low = _mm_set1_epi16(0xff), one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    switch (type) {
    case 1:
        for (std::size_t i = 0; i + Bpp <= rowBytes; i += Bpp) {
            a = _mm_and_si128(_mm_add_epi16(loadPixel<Bpp>(in + i), a), low);
            storePixel<Bpp>(out + i, a);
        }
        break;
    case 3:
        for (std::size_t i = 0; i + Bpp <= rowBytes; i += Bpp) {
            const __m128i average = _mm_srli_epi16(_mm_add_epi16(a, loadPixel<Bpp>(above + i)), 1);
            a = _mm_and_si128(_mm_add_epi16(loadPixel<Bpp>(in + i), average), low);
            storePixel<Bpp>(out + i, a);
        }
        break;
    default:
        for (std::size_t i = 0; i + Bpp <= rowBytes; i += Bpp) {
            const __m128i b = loadPixel<Bpp>(above + i);
            // The distances of paeth(), lane by lane.
            const __m128i toA = _mm_sub_epi16(b, c), toB = _mm_sub_epi16(a, c);
            const __m128i toC = _mm_add_epi16(toA, toB);
            const __m128i pa = _mm_max_epi16(toA, _mm_sub_epi16(zero, toA));
            const __m128i pb = _mm_max_epi16(toB, _mm_sub_epi16(zero, toB));
            const __m128i pc = _mm_max_epi16(toC, _mm_sub_epi16(zero, toC));
            // a where pa is the smallest, else b where pb is no larger than pc, else c.
            const __m128i paLess = _mm_sub_epi16(pa, one);
            const __m128i takeA = _mm_and_si128(_mm_cmpgt_epi16(pb, paLess), _mm_cmpgt_epi16(pc, paLess));
            const __m128i takeB = _mm_cmpgt_epi16(pc, _mm_sub_epi16(pb, one));
            const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
            const __m128i predicted = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
            a = _mm_and_si128(_mm_add_epi16(loadPixel<Bpp>(in + i), predicted), low);
            storePixel<Bpp>(out + i, a);
            c = b;
        }
        break;
    }
}
#endif

void unfilterRow(int type, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* above, std::size_t rowBytes,
                 std::size_t bpp)
{
#if defined(__SSE2__)
    if ((type == 1 || type == 3 || type == 4) && bpp == 4)
        return unfilterRowPixels<4>(type, in, out, above, rowBytes);
    if ((type == 1 || type == 3 || type == 4) && bpp == 3)
        return unfilterRowPixels<3>(type, in, out, above, rowBytes);
#endif
    unfilterRowScalar(type, in, out, above, rowBytes, bpp);
}

// Undoes the row filters of `filtered` (each row behind its filter byte) into `out` (rows
// only). False for an unknown filter type.
bool unfilter(const std::uint8_t* filtered, std::uint8_t* out, std::size_t rowBytes, std::size_t height,
              std::size_t bpp)
{
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    const std::uint8_t* above = zeros.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = filtered + y * (rowBytes + 1);
        if (in[0] > 4)
            return false;
        std::uint8_t* row = out + y * rowBytes;
        unfilterRow(in[0], in + 1, row, above, rowBytes, bpp);
        above = row;
    }
    return true;
}

std::optional<DirectImage> readDirect(const QByteArray& bytes)
{
    if (!PngCodec::looksLikePng(bytes) || !bytes.endsWith(kIendChunk))
        return std::nullopt;
    const char* data = bytes.constData();
    const std::size_t size = std::size_t(bytes.size());
    DirectImage image;
    std::size_t channels = 0;
    std::vector<std::pair<const char*, std::size_t>> idat;
    std::size_t idatBytes = 0;
    bool seenPlte = false, seenTrns = false, ended = false;
    std::vector<std::uint8_t> alphas;
    for (std::size_t at = 8; at < size;) {
        if (ended || size - at < 12)
            return std::nullopt;
        const std::uint32_t length = readU32(data + at);
        if (length > 0x7fffffffu || size - at - 12 < length)
            return std::nullopt;
        const char* type = data + at + 4;
        const char* body = type + 4;
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != readU32(body + length))
            return std::nullopt;
        const bool first = at == 8;
        const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (first != is("IHDR"))
            return std::nullopt;
        if (first) {
            const auto* h = reinterpret_cast<const std::uint8_t*>(body);
            const std::uint32_t width = readU32(body), height = readU32(body + 4);
            if (length != 13 || !withinLimits(width, height) || h[8] != 8 || h[10] != 0 || h[11] != 0 || h[12] != 0)
                return std::nullopt;
            image.width = int(width);
            image.height = int(height);
            image.colorType = h[9];
            channels = image.colorType == 6 ? 4 : image.colorType == 2 ? 3 : image.colorType == 3 ? 1 : 0;
            if (channels == 0)
                return std::nullopt;
        } else if (is("PLTE")) {
            if (image.colorType != 3 || seenPlte || !idat.empty() || length == 0 || length % 3 != 0 || length > 768)
                return std::nullopt;
            seenPlte = true;
            const auto* entries = reinterpret_cast<const std::uint8_t*>(body);
            for (std::uint32_t i = 0; i < length; i += 3)
                image.palette.push_back({entries[i], entries[i + 1], entries[i + 2], 255});
        } else if (is("tRNS")) {
            if (image.colorType != 3 || !seenPlte || seenTrns || !idat.empty() || length > image.palette.size())
                return std::nullopt;
            seenTrns = true;
            for (std::uint32_t i = 0; i < length; ++i)
                image.palette[i][3] = std::uint8_t(body[i]);
        } else if (is("IDAT")) {
            // Image data comes in consecutive chunks.
            if (!idat.empty() && idat.back().first + idat.back().second + 12 != body)
                return std::nullopt;
            idat.emplace_back(body, length);
            idatBytes += length;
        } else if (is("IEND")) {
            ended = true;
        } else {
            return std::nullopt;
        }
        at += std::size_t(length) + 12;
    }
    if (!ended || idat.empty() || (image.colorType == 3 && !seenPlte))
        return std::nullopt;

    QByteArray joined;
    const char* stream = idat.front().first;
    if (idat.size() > 1) {
        joined.reserve(qsizetype(idatBytes));
        for (const auto& [chunk, length] : idat)
            joined.append(chunk, qsizetype(length));
        stream = joined.constData();
    }
    const std::size_t rowBytes = std::size_t(image.width) * channels;
    const std::size_t height = std::size_t(image.height);
    const std::size_t filteredSize = (rowBytes + 1) * height;
    ScratchSlot& rows = scratch().rows;
    std::uint8_t* filtered = rows.take(filteredSize);
    const ScratchGiveBack rowsBack(rows);
    std::size_t consumed = 0, produced = 0;
    libdeflate_decompressor* inflater = decompressor();
    if (!inflater
        || libdeflate_zlib_decompress_ex(inflater, stream, idatBytes, filtered, filteredSize, &consumed, &produced)
               != LIBDEFLATE_SUCCESS
        || consumed != idatBytes || produced != filteredSize)
        return std::nullopt;
    image.samples.resize(rowBytes * height);
    if (!unfilter(filtered, image.samples.data(), rowBytes, height, channels))
        return std::nullopt;
    return image;
}

// The direct read as 8-bit RGBA; nothing when an index lies outside the palette.
std::optional<RgbaImage> directRgba8(const QByteArray& bytes)
{
    std::optional<DirectImage> direct = readDirect(bytes);
    if (!direct)
        return std::nullopt;
    RgbaImage image;
    image.width = direct->width;
    image.height = direct->height;
    const std::size_t n = std::size_t(direct->width) * std::size_t(direct->height);
    const std::uint8_t* in = direct->samples.data();
    if (direct->colorType == 6) {
        image.pixels = std::move(direct->samples);
        return image;
    }
    image.pixels.resize(n * 4);
    std::uint8_t* out = image.pixels.data();
    if (direct->colorType == 2) {
        for (std::size_t i = 0; i < n; ++i, in += 3, out += 4) {
            std::memcpy(out, in, 3);
            out[3] = 255;
        }
        return image;
    }
    const std::size_t entries = direct->palette.size();
    for (std::size_t i = 0; i < n; ++i, out += 4) {
        if (in[i] >= entries)
            return std::nullopt;
        std::memcpy(out, direct->palette[in[i]].data(), 4);
    }
    return image;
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
    if (std::optional<RgbaImage> direct = directRgba8(bytes))
        return direct;
    return decodeFourChannels(bytes, &RgbaImage::pixels, SPNG_FMT_RGBA8);
}

std::optional<Rgba16Image> PngCodec::decodeRgba16(const QByteArray& bytes)
{
    return decodeFourChannels(bytes, &Rgba16Image::samples, SPNG_FMT_RGBA16);
}

std::optional<IndexedImage> PngCodec::decodeIndexed(const QByteArray& bytes)
{
    if (std::optional<DirectImage> direct = readDirect(bytes); direct && direct->colorType == 3) {
        const std::size_t entries = direct->palette.size();
        if (std::all_of(direct->samples.begin(), direct->samples.end(), [&](std::uint8_t i) { return i < entries; }))
            return IndexedImage{direct->width, direct->height, std::move(direct->samples), std::move(direct->palette)};
    }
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
    return writePng({image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, image.pixels.data()}, options);
}

std::optional<QByteArray> PngCodec::encodeRgb8(const RgbaImage& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height) || image.pixels.size() != image.pixelCount() * 4)
        return std::nullopt;
    std::vector<std::uint8_t> rgb(image.pixelCount() * 3);
    for (std::size_t i = 0, n = image.pixelCount(); i < n; ++i)
        std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
    return writePng({image.width, image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 3, rgb.data()}, options);
}

std::optional<QByteArray> PngCodec::encodeRgba16(const Rgba16Image& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height)
        || image.samples.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    return writePng({image.width, image.height, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, image.samples.data()}, options);
}

std::optional<QByteArray> PngCodec::encodeGray16(const Gray16Image& image, PngEncodeOptions options)
{
    if (!validSize(image.width, image.height)
        || image.samples.size() != std::size_t(image.width) * std::size_t(image.height))
        return std::nullopt;
    return writePng({image.width, image.height, 16, SPNG_COLOR_TYPE_GRAYSCALE, 1, image.samples.data()}, options);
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
    QByteArray plte, trns;
    std::size_t translucentEntries = 0; // tRNS ends at the last entry that is not opaque
    for (std::size_t i = 0; i < entries; ++i) {
        plte.append(char(image.palette[i][0])).append(char(image.palette[i][1])).append(char(image.palette[i][2]));
        if (image.palette[i][3] != 255)
            translucentEntries = i + 1;
    }
    for (std::size_t i = 0; i < translucentEntries; ++i)
        trns.append(char(image.palette[i][3]));
    return writePng({image.width, image.height, 8, SPNG_COLOR_TYPE_INDEXED, 1, image.indices.data()}, options, plte,
                    trns);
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
