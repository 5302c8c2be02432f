#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"

#include "core/utils/half_float.h"

#include "core/data/services/tiles/conversion/png_codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KELVARA_CURRENTS_WIDE 1
#endif

namespace {

constexpr int kCells = 1 << 16;

// Speed² is bucketed by its single-precision bits: 2^kBucketBits buckets per power of two, over
// kBinades powers of two below the mask's upper end, with one bucket for everything below
// and one for everything above.
constexpr int kBucketBits = 10;
constexpr int kBinades = 25;
constexpr int kPositionBits = 23 - kBucketBits; // a float's place within its bucket
constexpr int kMaxBuckets = kBinades * (1 << kBucketBits) + 2;

// A bucket's entry, two words. The main word: 0 while not worked out; kExactOnly when its pixels
// take the exact steps; 0xff << 24 | rgb when all its pixels have one colour; or, when they have
// the colour `below` up to a split (the place in the bucket of the first float whose speed²
// has the colour `above`), (0x80 | split >> 7) << 24 | below's rgb, with the side word
// (split & 0x7f) << 24 | above's rgb.
constexpr std::uint32_t kExactOnly = 0x01000000u;

struct BucketWords {
    std::uint32_t main = 0;
    std::uint32_t side = 0;

    operator std::uint64_t() const { return main | std::uint64_t(side) << 32; }
};

BucketWords oneColour(std::uint32_t colour)
{
    return {0xff000000u | colour, 0};
}

BucketWords twoColours(std::uint32_t below, std::uint32_t above, std::uint32_t split)
{
    return {(0x80u | split >> 7) << 24 | (below & 0xffffff), (split & 0x7f) << 24 | (above & 0xffffff)};
}

std::uint32_t pack(RgbColor c)
{
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | 0xff000000u;
}

// A half float's value as a double, exactly; infinities and NaN read as 0 (decodeF16 without
// its function calls).
double halfToDouble(unsigned bits)
{
    const unsigned exponent = (bits >> 10) & 0x1f, mantissa = bits & 0x3ff;
    if (exponent == 31)
        return 0.0;
    double magnitude;
    if (exponent == 0) {
        magnitude = mantissa * 0x1p-24;
    } else {
        const std::uint64_t raw = std::uint64_t(exponent - 15 + 1023) << 52 | std::uint64_t(mantissa) << 42;
        std::memcpy(&magnitude, &raw, 8);
    }
    return (bits & 0x8000) ? -magnitude : magnitude;
}

} // namespace

struct CurrentVelocityTileColorizer::SpeedColours {
    // Every entry starts unknown (0); each is worked out by the first tile that meets it. Any
    // thread working an entry out gets the same words, so readers see either unknown or the
    // final entry. The side word is written before the main word (release) and read after it
    // (acquire).
    std::unique_ptr<std::atomic<std::uint32_t>[]> main = std::make_unique<std::atomic<std::uint32_t>[]>(kMaxBuckets);
    std::unique_ptr<std::atomic<std::uint32_t>[]> side = std::make_unique<std::atomic<std::uint32_t>[]>(kMaxBuckets);
};

// Bucket 0 holds speed² below 2^lowExponent (zero included); buckets 1.. the powers of two
// lowExponent..highExponent, 2^kBucketBits each; the last, from 2^(highExponent + 1) up.
struct CurrentVelocityTileColorizer::SpeedBuckets {
    int lowExponent = 0;
    int highExponent = 0;
    int last = 0;                  // the index of the last bucket
    std::uint32_t firstPrefix = 0; // the float bits >> kPositionBits of bucket 1

    SpeedBuckets(double maskMin, double maskMax)
    {
        // Above the mask's upper end every speed has the last colour, and below its lower end
        // the first; a little margin keeps the ends inside the buckets.
        const double top = std::max(maskMax, 1e-15) * std::max(maskMax, 1e-15) * (1 + 1e-6);
        highExponent = std::clamp(std::ilogb(top), -126 + kBinades, 127);
        lowExponent = highExponent - kBinades + 1;
        if (maskMin > 0)
            lowExponent = std::clamp(std::ilogb(maskMin * maskMin * (1 - 1e-6)), lowExponent, highExponent);
        last = (highExponent - lowExponent + 1) * (1 << kBucketBits) + 1;
        firstPrefix = std::uint32_t(lowExponent + 127) << kBucketBits;
    }
};

CurrentVelocityTileColorizer::CurrentVelocityTileColorizer()
    : _ramp(ColorRamp::evenStops(TilePalettes::kCurrentsColors, 0.0, 1.0))
    , _grid(_ramp, kCells,
            [](double s0, double s1) {
                // A pixel whose √t lies in [s0, s1) has t within a few units of rounding of [s0², s1²)
                // and is painted at t^0.4; widen both ends beyond any rounding.
                const double t0 = s0 * s0 * (1 - 1e-12), t1 = s1 * s1 * (1 + 1e-12);
                return std::pair{std::pow(t0, kGamma) - 1e-12, std::pow(t1, kGamma) + 1e-12};
            })
    , _runEnds(_grid.uniformRunEnds())
{
}

double CurrentVelocityTileColorizer::decodeF16(std::uint8_t high, std::uint8_t low)
{
    return decodeHalfFloat(high, low);
}

std::optional<QByteArray> CurrentVelocityTileColorizer::colorize(const QByteArray& pngBytes, double maskMin,
                                                                 double maskMax) const
{
    return colorizeDecoded(pngBytes, [&](const RgbaImage& image) { return colorizePixels(image, maskMin, maskMax); });
}

std::optional<RgbaImage> CurrentVelocityTileColorizer::colorizePixels(const RgbaImage& image, double maskMin,
                                                                      double maskMax) const
{
    const double span = maskMax - maskMin;
    // An infinite end would make every t NaN; such a range is as unusable as an empty one.
    if (!(span > 0) || !std::isfinite(span))
        return std::nullopt;

    RgbaImage out = RgbaImage::transparent(image.width, image.height);
    const std::size_t n = image.pixelCount();
    std::size_t done = 0;
    if (colorizeWide(image.pixels.data(), out.pixels.data(), n & ~std::size_t(7), maskMin, maskMax, span))
        done = n & ~std::size_t(7);
    for (std::size_t i = done; i < n; ++i) {
        const std::uint32_t colour = exactColour(image.pixels.data() + i * 4, maskMin, span);
        std::memcpy(out.pixels.data() + i * 4, &colour, 4);
    }
    return out;
}

std::uint32_t CurrentVelocityTileColorizer::colourOfSquare(double speedSquared, double maskMin, double span) const
{
    const double speed = std::sqrt(speedSquared);
    const double t = std::clamp((speed - maskMin) / span, 0.0, 1.0);
    RgbColor c;
    if (!_grid.lookup(std::sqrt(t), c))
        c = _ramp.at(t == 1.0 ? 1.0 : std::pow(t, kGamma));
    return pack(c);
}

int CurrentVelocityTileColorizer::cellOfSquare(double speedSquared, double maskMin, double span) const
{
    const double t = std::clamp((std::sqrt(speedSquared) - maskMin) / span, 0.0, 1.0);
    return _grid.cellOf(std::sqrt(t));
}

std::uint32_t CurrentVelocityTileColorizer::exactColour(const std::uint8_t* a, double maskMin, double span) const
{
    if ((a[0] | a[1] | a[2] | a[3]) == 0)
        return 0;
    // Half floats are finite here (infinities and NaN read as 0), so every speed is finite.
    const double u = halfToDouble(unsigned(a[0]) << 8 | a[1]);
    const double v = halfToDouble(unsigned(a[2]) << 8 | a[3]);
    return colourOfSquare(u * u + v * v, maskMin, span);
}

int CurrentVelocityTileColorizer::pieceOf(double speedSquared, double maskMin, double span) const
{
    const double t = std::clamp((std::sqrt(speedSquared) - maskMin) / span, 0.0, 1.0);
    const double x = t == 1.0 ? 1.0 : std::pow(t, kGamma);
    const std::vector<ColorStop>& stops = _ramp.stops();
    const auto above = std::upper_bound(stops.begin(), stops.end(), x,
                                        [](double value, const ColorStop& stop) { return value < stop.value; });
    return int(std::max<std::ptrdiff_t>(above - stops.begin() - 1, 0));
}

std::uint64_t CurrentVelocityTileColorizer::bucketEntry(const SpeedBuckets& b, int index, double maskMin,
                                                        double span) const
{
    // The pixels of a bucket have their single-precision speed² in it; u² and v² are exact in
    // single precision and their sum is rounded once, so the exact speed² (a double) lies
    // within half a unit of that float: between the midpoints to the floats beside the bucket.
    const auto floatOf = [](std::uint32_t bits) { return double(std::bit_cast<float>(bits)); };
    const auto midpoint = [&](std::uint32_t bits) { return (floatOf(bits - 1) + floatOf(bits)) / 2; };
    const std::uint32_t firstBits = (b.firstPrefix + std::uint32_t(std::max(index - 1, 0))) << kPositionBits;
    const bool regular = index > 0 && index < b.last;
    double low, high;
    if (index == 0) {
        low = 0;
        high = midpoint(b.firstPrefix << kPositionBits);
    } else if (index == b.last) {
        low = midpoint((b.firstPrefix + std::uint32_t(b.last - 1)) << kPositionBits);
        high = 0x1p34; // beyond any sum of two squared half floats
    } else {
        low = midpoint(firstBits);
        high = midpoint(firstBits + (1u << kPositionBits));
    }
    // Most buckets lie within one run of grid cells of one colour: the exact steps read one
    // of those cells for every speed² in the bucket (the cell grows with speed²).
    const int lowCell = cellOfSquare(low, maskMin, span), highCell = cellOfSquare(high, maskMin, span);
    if (lowCell >= 0 && highCell >= 0 && _runEnds[std::size_t(lowCell)] >= highCell)
        return oneColour(colourOfSquare(low, maskMin, span));
    const std::uint32_t below = colourOfSquare(low, maskMin, span), above = colourOfSquare(high, maskMin, span);
    // Within one piece of the ramp each channel moves one way with the speed, so a colour
    // found at both ends holds throughout, and two colours found at the ends of a run hold
    // between them.
    if (pieceOf(low, maskMin, span) != pieceOf(high, maskMin, span))
        return BucketWords{kExactOnly, 0};
    if (below == above)
        return oneColour(below);
    if (!regular)
        return BucketWords{kExactOnly, 0};
    // The first float of the bucket whose speed² no longer has the lower colour.
    int lowest = -1, first = 1 << kPositionBits; // lowest has the lower colour, first does not
    while (first - lowest > 1) {
        const int middle = lowest + (first - lowest) / 2;
        (colourOfSquare(floatOf(firstBits + std::uint32_t(middle)), maskMin, span) == below ? lowest : first) = middle;
    }
    // More than one change: the pixels of the bucket take the exact steps.
    if (first < (1 << kPositionBits)
        && colourOfSquare(floatOf(firstBits + std::uint32_t(first)), maskMin, span) != above)
        return BucketWords{kExactOnly, 0};
    // A float below `first - 1` has its exact speed² below the float `first - 1`, which has the
    // lower colour; one above `first` has it above `first`, which has the upper one. The two
    // floats between may have either and take the exact steps.
    return twoColours(below, above, std::uint32_t(first));
}

#ifdef KELVARA_CURRENTS_WIDE
namespace {

struct WideBuckets {
    std::uint32_t firstPrefix;
    int last;
    const std::atomic<std::uint32_t>* main;
};

// For each set of lanes (a bit each), the lane numbers in order.
constexpr auto kLanesOf = [] {
    std::array<std::array<std::uint8_t, 8>, 256> lanes{};
    for (int bits = 0; bits < 256; ++bits) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (bits >> lane & 1)
                lanes[std::size_t(bits)][std::size_t(n++)] = std::uint8_t(lane);
    }
    return lanes;
}();

// Eight pixels from pixel `first`: the colour of each whose bucket holds one colour (or no
// data); the others are listed in `pixels` and `squares` (8 slots written), and counted.
__attribute__((target("avx2,f16c"))) inline int colorizeEight(const std::uint8_t* in, std::uint8_t* out,
                                                              const WideBuckets& k, int first, int* pixels,
                                                              std::uint32_t* squares)
{
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    // Each pixel's bytes are u high, u low, v high, v low: swap the bytes of each 16-bit half.
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                          9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i halves32 = _mm256_shuffle_epi8(words, swap);
    const __m256i us = _mm256_and_si256(halves32, _mm256_set1_epi32(0xffff));
    const __m256i vs = _mm256_srli_epi32(halves32, 16);
    // [u0..3 v0..3 | u4..7 v4..7] → [u0..7 | v0..7]
    __m256i halves = _mm256_permute4x64_epi64(_mm256_packus_epi32(us, vs), 0xd8);
    // Infinities and NaN (exponent all ones) read as 0.
    const __m256i exponentMask = _mm256_set1_epi16(0x7c00);
    const __m256i special = _mm256_cmpeq_epi16(_mm256_and_si256(halves, exponentMask), exponentMask);
    halves = _mm256_andnot_si256(special, halves);
    const __m256 u = _mm256_cvtph_ps(_mm256_castsi256_si128(halves));
    const __m256 v = _mm256_cvtph_ps(_mm256_extracti128_si256(halves, 1));
    // Half floats square exactly in single precision; the sum is rounded once.
    const __m256i bits = _mm256_castps_si256(_mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v)));
    __m256i bucket = _mm256_sub_epi32(_mm256_srli_epi32(bits, kPositionBits),
                                      _mm256_set1_epi32(int(k.firstPrefix) - 1));
    bucket = _mm256_min_epi32(_mm256_max_epi32(bucket, _mm256_setzero_si256()), _mm256_set1_epi32(k.last));
    // The main words are read by a gather, each element one aligned 4-byte load, as a relaxed
    // atomic load is.
    const __m256i main = _mm256_i32gather_epi32(reinterpret_cast<const int*>(k.main), bucket, 4);
    const __m256i one = _mm256_cmpeq_epi32(_mm256_srli_epi32(main, 24), _mm256_set1_epi32(0xff));
    // A pixel whose four bytes are all 0 has no data.
    const __m256i empty = _mm256_cmpeq_epi32(words, _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_andnot_si256(empty, _mm256_and_si256(one, main)));
    const int open = ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(one, empty))) & 0xff;
    // The others' pixel numbers and speed² bits are appended, without a branch.
    const __m256i order = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLanesOf[std::size_t(open)].data())));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_add_epi32(_mm256_set1_epi32(first), order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(squares), _mm256_permutevar8x32_epi32(bits, order));
    return __builtin_popcount(unsigned(open));
}

// Colours pixels [begin, end) (a multiple of 8 apart) whose buckets hold one colour; lists the
// others, with their speed² bits, and returns how many there are.
__attribute__((target("avx2,f16c"))) std::size_t colorizeAll(const std::uint8_t* in, std::uint8_t* out,
                                                             std::size_t begin, std::size_t end, const WideBuckets& k,
                                                             int* pixels, std::uint32_t* squares)
{
    std::size_t listed = 0;
    for (std::size_t i = begin; i < end; i += 8)
        listed += std::size_t(colorizeEight(in + i * 4, out + i * 4, k, int(i), pixels + listed, squares + listed));
    return listed;
}

bool hasWideUnits()
{
    // F16C is read from CPUID itself: not every compiler we build with knows it by name.
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
        return f16c && __builtin_cpu_supports("avx2");
    }();
    return has;
}

} // namespace
#endif

bool CurrentVelocityTileColorizer::colorizeWide(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                                double maskMin, double maskMax, double span) const
{
#ifdef KELVARA_CURRENTS_WIDE
    if (!hasWideUnits() || !std::isfinite(maskMin) || !std::isfinite(maskMax))
        return false;
    const SpeedBuckets buckets(maskMin, maskMax);
    const std::shared_ptr<SpeedColours> table = _tables.obtain(maskMin, maskMax);
    const WideBuckets k{buckets.firstPrefix, buckets.last, table->main.get()};
    // The pixels whose buckets do not hold one colour (two colours, not worked out yet, or the
    // exact steps), a run of pixels at a time.
    constexpr std::size_t kRun = 2048;
    std::array<int, kRun + 8> pixels;
    std::array<std::uint32_t, kRun + 8> squares;
    for (std::size_t start = 0; start < count; start += kRun) {
        const std::size_t listed = colorizeAll(in, out, start, std::min(count, start + kRun), k, pixels.data(),
                                               squares.data());
        for (std::size_t j = 0; j < listed; ++j) {
            const auto i = std::size_t(pixels[j]);
            const std::uint8_t* pixel = in + i * 4;
            const std::uint32_t bits = squares[j];
            const int index = std::clamp(int(bits >> kPositionBits) - int(buckets.firstPrefix) + 1, 0, buckets.last);
            const int place = int(bits & ((1u << kPositionBits) - 1));
            BucketWords entry{table->main[index].load(std::memory_order_acquire), 0};
            if (entry.main == 0) {
                const std::uint64_t worked = bucketEntry(buckets, index, maskMin, span);
                entry = {std::uint32_t(worked), std::uint32_t(worked >> 32)};
                table->side[index].store(entry.side, std::memory_order_relaxed);
                table->main[index].store(entry.main, std::memory_order_release);
            } else {
                entry.side = table->side[index].load(std::memory_order_relaxed);
            }
            const std::uint32_t tag = entry.main >> 24;
            const auto split = int((tag & 0x7f) << 7 | entry.side >> 24);
            std::uint32_t colour;
            if ((pixel[0] | pixel[1] | pixel[2] | pixel[3]) == 0)
                colour = 0;
            else if (tag == 0xff)
                colour = entry.main;
            else if (tag >= 0x80 && (place < split - 1 || place > split))
                colour = (place > split ? entry.side : entry.main) | 0xff000000u;
            else
                colour = exactColour(pixel, maskMin, span);
            std::memcpy(out + i * 4, &colour, 4);
        }
    }
    return true;
#else
    (void)in, (void)out, (void)count, (void)maskMin, (void)maskMax, (void)span;
    return false;
#endif
}
