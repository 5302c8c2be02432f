/*
 * Turns palette-coloured tiles back into data and paints them anew. Building a decoder prepares
 * two lookups, a hash table of the exact palette colours and a grid of coarse colour cells, both
 * giving an index into the raw values. A conversion decodes the PNG, finds the entry of each
 * colour, works out that entry's output colour once per image and writes an indexed PNG.
 * Transcoding and recolouring share this path and differ in the function that gives the output
 * colour. Building is the costly part; conversions only read the tables.
 */
#include "core/data/services/tiles/conversion/tile_decoder.h"

#include "core/data/services/tiles/conversion/png_codec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

constexpr std::size_t kExactCapacity = 1024; // power of two, at least 4 × the largest palette
constexpr int kCells = 32 * 32 * 32;
// The square of 8. The corner of a cell farthest from its centre is at 3 × 4² = 48, so a cell with
// a palette colour inside is never left empty.
constexpr int kMaxCellDistanceSquared = 64;

std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (r << 16) | (g << 8) | b;
}

// Multiplicative hash: the 32-bit product wraps and its top 10 bits give a slot from 0 to 1023, so
// the shift must follow any change of kExactCapacity.
std::size_t slotOf(std::uint32_t packed)
{
    return (packed * 2654435761u) >> 22;
}

constexpr std::array<std::uint8_t, 4> kTransparent = {0, 0, 0, 0};

} // namespace

TileDecoder TileDecoder::fromColorMap(QString id, std::span<const PaletteEntry> palette, double encodingMin,
                                      double encodingMax, EncodingDomain::Function toEncodingDomain,
                                      EncodingDomain::Function fromEncodingDomain)
{
    TileDecoder d;
    d._id = std::move(id);
    d._encodingMin = encodingMin;
    d._encodingMax = encodingMax;
    d._toEncodingDomain = toEncodingDomain;
    d._fromEncodingDomain = fromEncodingDomain;
    d._exactKeys.assign(kExactCapacity, 0);
    d._exactEntries.assign(kExactCapacity, kNoEntry);

    std::vector<RgbColor> colours;
    for (const PaletteEntry& entry : palette) {
        RgbColor c;
        if (!ColorRamp::parseColorKey(entry.color, c) || d._values.size() >= 256)
            continue; // tables are ours; a malformed key is skipped rather than misread
        // An entry's index is its place among the accepted ones, so a skipped key leaves no gap in
        // the values or the colours.
        const auto index = std::int16_t(d._values.size());
        d._values.push_back(entry.value);
        colours.push_back(c);
        d._stops.push_back({c.r, c.g, c.b, toEncodingDomain(entry.value)});
        // Like a map store: a colour listed twice keeps its later value.
        const std::uint32_t key = pack(c.r, c.g, c.b) + 1;
        // Linear probing, wrapping at the end. At most 256 of the 1024 slots fill, so there is
        // always an empty one to stop at, here and in exactEntry.
        for (std::size_t s = slotOf(key - 1);; s = (s + 1) & (kExactCapacity - 1)) {
            if (d._exactKeys[s] == 0 || d._exactKeys[s] == key) {
                d._exactKeys[s] = key;
                d._exactEntries[s] = index;
                break;
            }
        }
    }
    // Only the stops are sorted, for the ramp; _values keeps palette order because the stored
    // indices point into it.
    std::stable_sort(d._stops.begin(), d._stops.end(),
                     [](const ColorStop& a, const ColorStop& b) { return a.value < b.value; });

    d._coarseEntries.assign(kCells, kNoEntry);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            for (int k = 0; k < 32; ++k) {
                // The centre of the cell: i = 1 covers red 8 to 15 and gives 12.
                const int cr = 8 * i + 4, cg = 8 * j + 4, cb = 8 * k + 4;
                int best = -1;
                int bestDistance = std::numeric_limits<int>::max();
                for (std::size_t e = 0; e < colours.size(); ++e) {
                    const int dr = colours[e].r - cr, dg = colours[e].g - cg, db = colours[e].b - cb;
                    const int distance = dr * dr + dg * dg + db * db;
                    if (distance < bestDistance) { // strict: the earlier entry wins a tie
                        bestDistance = distance;
                        best = int(e);
                    }
                }
                if (best >= 0 && bestDistance <= kMaxCellDistanceSquared)
                    d._coarseEntries[i * 1024 + j * 32 + k] = std::int16_t(best);
            }
        }
    }
    return d;
}

std::int16_t TileDecoder::exactEntry(std::uint32_t packed) const
{
    // The added one keeps black, packed as 0, apart from an empty slot, which ends the search.
    const std::uint32_t key = packed + 1;
    for (std::size_t s = slotOf(packed);; s = (s + 1) & (kExactCapacity - 1)) {
        const std::uint32_t k = _exactKeys[s];
        if (k == key)
            return _exactEntries[s];
        if (k == 0)
            return kNoEntry;
    }
}

std::int16_t TileDecoder::entryOf(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const
{
    if (a < 250)
        return kNoEntry;
    const std::int16_t exact = exactEntry(pack(r, g, b));
    if (exact != kNoEntry)
        return exact;
    // (13, 200, 7) falls in cell (1, 25, 0), at index 1 × 1024 + 25 × 32 + 0 = 1824.
    return _coarseEntries[(r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3)];
}

std::optional<double> TileDecoder::lookupValue(int r, int g, int b, int alpha) const
{
    // Checked before the narrowing casts, which would turn 256 into 0 and look up another colour.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255 || alpha < 0 || alpha > 255)
        return std::nullopt;
    const std::int16_t e = entryOf(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(alpha));
    if (e == kNoEntry)
        return std::nullopt;
    return _values[std::size_t(e)];
}

// Output indices are handed out in the order entries are first met, with 0 kept for transparent.
// Each entry is resolved once per call, so outputOf must depend on the entry alone.
template <typename Source, typename OutputOf>
IndexedImage TileDecoder::mapPixels(const Source& source, OutputOf&& outputOf) const
{
    IndexedImage out;
    out.width = source.width;
    out.height = source.height;
    out.palette.push_back(kTransparent);
    std::array<std::int16_t, 257> outIndex; // by entry + 1; -1 = not assigned yet
    outIndex.fill(-1);
    outIndex[0] = 0;
    const auto indexFor = [&](std::int16_t entry) -> std::uint8_t {
        // kNoEntry is -1 and lands in slot 0, which is preset to transparent, so outputOf is never
        // called without an entry.
        std::int16_t& slot = outIndex[std::size_t(entry + 1)];
        if (slot < 0) {
            const std::optional<Rgba> colour = outputOf(std::size_t(entry));
            if (!colour || (*colour)[3] == 0) {
                slot = 0;
            } else {
                slot = std::int16_t(out.palette.size());
                out.palette.push_back(*colour);
            }
        }
        return std::uint8_t(slot);
    };

    if constexpr (std::is_same_v<Source, IndexedImage>) {
        // Raw indices: look each source palette entry up once.
        std::array<std::uint8_t, 256> bySource{};
        // bySource starts at zero, so an index beyond the source palette comes out transparent.
        for (std::size_t i = 0; i < source.palette.size() && i < 256; ++i) {
            const Rgba& c = source.palette[i];
            bySource[i] = indexFor(entryOf(c[0], c[1], c[2], c[3]));
        }
        out.indices.resize(source.indices.size());
        for (std::size_t i = 0; i < source.indices.size(); ++i)
            out.indices[i] = bySource[source.indices[i]];
    } else {
        out.indices.resize(source.pixelCount());
        const std::uint8_t* p = source.pixels.data();
        std::uint32_t lastPixel = 0;
        std::uint8_t lastIndex = 0; // pixel (0,0,0,0) has no value
        for (std::size_t i = 0, n = source.pixelCount(); i < n; ++i, p += 4) {
            const std::uint32_t pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                                        | std::uint32_t(p[3]) << 24;
            // A run of equal pixels costs one lookup; alpha is part of the comparison because it
            // decides whether a pixel has a value.
            if (pixel != lastPixel) {
                lastPixel = pixel;
                lastIndex = indexFor(entryOf(p[0], p[1], p[2], p[3]));
            }
            out.indices[i] = lastIndex;
        }
    }
    return out;
}

template <typename Kernel>
std::optional<QByteArray> TileDecoder::convert(const QByteArray& pngBytes, Kernel&& kernel) const
{
    const std::optional<PngInfo> info = PngCodec::readInfo(pngBytes);
    if (!info)
        return std::nullopt;
    std::optional<IndexedImage> out;
    // Colour type 3 is a palette PNG; its indices are mapped without expanding the pixels to RGBA.
    if (info->colorType == 3) {
        const std::optional<IndexedImage> indexed = PngCodec::decodeIndexed(pngBytes);
        if (!indexed)
            return std::nullopt;
        out = kernel(*indexed);
    } else {
        const std::optional<RgbaImage> image = PngCodec::decodeRgba8(pngBytes);
        if (!image)
            return std::nullopt;
        out = kernel(*image);
    }
    if (!out)
        return pngBytes; // an unusable mask range: the tile as it came
    // The output is written as an indexed PNG: the same RGBA pixels, several times faster to
    // encode than RGBA.
    return PngCodec::encodeIndexed(*out);
}

std::optional<TileDecoder::Rgba> TileDecoder::transcodedColor(std::size_t entry) const
{
    const double range = _encodingMax - _encodingMin;
    const double e = _toEncodingDomain(_values[entry]);
    // Values outside the encoding range become transparent rather than being clamped, since a
    // clamped one would read back as real data at the limit.
    if (!std::isfinite(e) || e < _encodingMin || e > _encodingMax)
        return std::nullopt;
    // With limits 32 and 90, a value of 61 gives 0.5 × 65535 = 32767.5, rounded to 32768 and
    // stored as red 128, green 0; decodePointValue reads that back as about 61.0004.
    const double scaled = std::round((e - _encodingMin) / range * 65535.0); // halves away from zero
    const auto u = std::uint32_t(std::clamp(scaled, 0.0, 65535.0));
    return Rgba{std::uint8_t(u >> 8), std::uint8_t(u & 255), 0, 255};
}

std::optional<TileDecoder::Rgba> TileDecoder::colorizedColor(std::size_t entry, double maskMin, double maskMax,
                                                             double lo, double hi) const
{
    const double w = _values[entry];
    if (w < maskMin || w > maskMax) // the mask is tested on raw values
        return std::nullopt;
    const double e = _toEncodingDomain(w);
    if (!std::isfinite(e))
        return std::nullopt;
    // With limits 32 and 90 and a mask of 50 to 70, the value 55 has t = 0.25 and takes the
    // palette's colour at 46.5.
    const double t = std::clamp((e - lo) / (hi - lo), 0.0, 1.0);
    const RgbColor c = ColorRamp::colorAt(_stops, _encodingMin + t * (_encodingMax - _encodingMin));
    return Rgba{c.r, c.g, c.b, 255};
}

bool TileDecoder::maskUsable(double maskMin, double maskMax, double& lo, double& hi) const
{
    lo = _toEncodingDomain(maskMin);
    hi = _toEncodingDomain(maskMax);
    // Equal or reversed bounds are refused here, so colorizedColor never divides by zero.
    return std::isfinite(lo) && std::isfinite(hi) && hi - lo > 0 && _encodingMax - _encodingMin > 0;
}

std::optional<IndexedImage> TileDecoder::transcodePixels(const RgbaImage& source) const
{
    // The negated comparison refuses NaN limits as well as equal or reversed ones.
    if (!(_encodingMax - _encodingMin > 0))
        return std::nullopt;
    return mapPixels(source, [this](std::size_t entry) { return transcodedColor(entry); });
}

std::optional<IndexedImage> TileDecoder::transcodePixels(const IndexedImage& source) const
{
    if (!(_encodingMax - _encodingMin > 0))
        return std::nullopt;
    return mapPixels(source, [this](std::size_t entry) { return transcodedColor(entry); });
}

std::optional<IndexedImage> TileDecoder::colorizePixels(const RgbaImage& source, double maskMin, double maskMax) const
{
    double lo = 0, hi = 0;
    if (!maskUsable(maskMin, maskMax, lo, hi))
        return std::nullopt;
    return mapPixels(source, [&](std::size_t entry) { return colorizedColor(entry, maskMin, maskMax, lo, hi); });
}

std::optional<IndexedImage> TileDecoder::colorizePixels(const IndexedImage& source, double maskMin,
                                                        double maskMax) const
{
    double lo = 0, hi = 0;
    if (!maskUsable(maskMin, maskMax, lo, hi))
        return std::nullopt;
    return mapPixels(source, [&](std::size_t entry) { return colorizedColor(entry, maskMin, maskMax, lo, hi); });
}

std::optional<QByteArray> TileDecoder::transcode(const QByteArray& pngBytes) const
{
    // Tested before convert, which answers an empty kernel result with the input bytes: here that
    // would pass a palette-coloured tile off as a value tile.
    if (!(_encodingMax - _encodingMin > 0))
        return std::nullopt;
    return convert(pngBytes, [this](const auto& source) { return transcodePixels(source); });
}

std::optional<QByteArray> TileDecoder::colorize(const QByteArray& pngBytes, double maskMin, double maskMax) const
{
    return convert(pngBytes, [&](const auto& source) { return colorizePixels(source, maskMin, maskMax); });
}

std::optional<double> TileDecoder::decodePointValue(int r, int g, int alpha) const
{
    if (alpha == 0)
        return std::nullopt;
    // Undoes transcodedColor: red and green form the 16-bit code, which is scaled to the encoding
    // range and then taken back to a raw value.
    const double value = _fromEncodingDomain(_encodingMin + ((r * 256 + g) / 65535.0) * (_encodingMax - _encodingMin));
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}
