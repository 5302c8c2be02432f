#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"

#include "core/utils/half_float.h"

#include "core/data/services/tiles/conversion/png_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVARA_CURRENTS_WIDE 1
#endif

namespace {

constexpr int kCells = 1 << 16;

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

CurrentVelocityTileColorizer::CurrentVelocityTileColorizer()
    : _ramp(ColorRamp::evenStops(TilePalettes::kCurrentsColors, 0.0, 1.0))
    , _grid(_ramp, kCells,
            [](double s0, double s1) {
                // A pixel whose √t lies in [s0, s1) has t within a few units of rounding of [s0², s1²)
                // and is painted at t^0.4; widen both ends beyond any rounding.
                const double t0 = s0 * s0 * (1 - 1e-12), t1 = s1 * s1 * (1 + 1e-12);
                return std::pair{std::pow(t0, kGamma) - 1e-12, std::pow(t1, kGamma) + 1e-12};
            })
    , _cellColours(kCells, 0)
{
    for (int i = 0; i < kCells; ++i) {
        RgbColor c;
        if (_grid.lookup((i + 0.5) / kCells, c))
            _cellColours[std::size_t(i)] = pack(c);
    }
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
    if (colorizeWide(image.pixels.data(), out.pixels.data(), n & ~std::size_t(7), maskMin, span))
        done = n & ~std::size_t(7);
    for (std::size_t i = done; i < n; ++i) {
        const std::uint32_t colour = exactColour(image.pixels.data() + i * 4, maskMin, span);
        std::memcpy(out.pixels.data() + i * 4, &colour, 4);
    }
    return out;
}

std::uint32_t CurrentVelocityTileColorizer::exactColour(const std::uint8_t* a, double maskMin, double span) const
{
    if ((a[0] | a[1] | a[2] | a[3]) == 0)
        return 0;
    // Half floats are finite here (infinities and NaN read as 0), so every speed is finite.
    const double u = halfToDouble(unsigned(a[0]) << 8 | a[1]);
    const double v = halfToDouble(unsigned(a[2]) << 8 | a[3]);
    const double speed = std::sqrt(u * u + v * v);
    const double t = std::clamp((speed - maskMin) / span, 0.0, 1.0);
    RgbColor c;
    if (!_grid.lookup(std::sqrt(t), c))
        c = _ramp.at(t == 1.0 ? 1.0 : std::pow(t, kGamma));
    return pack(c);
}

#ifdef KELVARA_CURRENTS_WIDE
namespace {

// Eight pixels: the colour where single-precision bounds settle it, and a bit per pixel that
// needs the exact steps. Every half float converts to single precision exactly, so the only
// errors are the roundings of the few operations below, each at most 2^-24 relative; the
// bounds allow eight times that (twice what the steps can add up to), and a pixel counts as settled only when its whole
// interval of t lies on one side of the mask range or inside one uniform grid cell.
struct WideMask {
    float low, inverseSpan;
    std::uint32_t colourAtZero, colourAtOne;
    const std::uint32_t* cellColours;
};

struct WideConstants {
    __m256 low, absLow, inverseSpan, slack, tiny, below1, cellsDown, cellsUp;
    __m256i colourAtZero, colourAtOne;
    const std::uint32_t* cellColours;
};

__attribute__((target("avx2,f16c"))) inline int colorizeEight(const std::uint8_t* in, std::uint8_t* out,
                                                              const WideConstants& k)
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
    const __m256 speed = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v)));
    const __m256 t = _mm256_mul_ps(_mm256_sub_ps(speed, k.low), k.inverseSpan);
    const __m256 absT = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), t);
    const __m256 error = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(speed, k.absLow), k.inverseSpan), absT), k.slack),
        k.tiny);
    const __m256 lowT = _mm256_sub_ps(t, error), highT = _mm256_add_ps(t, error);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 below = _mm256_cmp_ps(highT, zero, _CMP_LT_OQ);
    const __m256 above = _mm256_cmp_ps(lowT, _mm256_set1_ps(1.0f), _CMP_GT_OQ);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(lowT, zero, _CMP_GE_OQ),
                                        _mm256_cmp_ps(highT, k.below1, _CMP_LT_OQ));
    // Cells of the two ends; outside `inside` they are clamped only to stay in the table.
    const __m256i lowCell = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sqrt_ps(_mm256_max_ps(lowT, zero)), k.cellsDown));
    const __m256i highCell = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_sqrt_ps(_mm256_min_ps(_mm256_max_ps(highT, zero), k.below1)), k.cellsUp));
    const __m256i oneCell = _mm256_and_si256(_mm256_castps_si256(inside), _mm256_cmpeq_epi32(lowCell, highCell));
    const __m256i cell = _mm256_and_si256(oneCell, lowCell); // 0 where not used
    const __m256i gathered = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                         reinterpret_cast<const int*>(k.cellColours), cell, oneCell, 4);
    // A gathered 0 is a cell that is not uniform.
    const __m256i uniform = _mm256_andnot_si256(_mm256_cmpeq_epi32(gathered, _mm256_setzero_si256()), oneCell);
    __m256i colours = _mm256_and_si256(uniform, gathered);
    colours = _mm256_or_si256(colours, _mm256_and_si256(_mm256_castps_si256(below), k.colourAtZero));
    colours = _mm256_or_si256(colours, _mm256_and_si256(_mm256_castps_si256(above), k.colourAtOne));
    const __m256i settled = _mm256_or_si256(uniform, _mm256_castps_si256(_mm256_or_ps(below, above)));
    // A pixel whose four bytes are all 0 has no data.
    const __m256i empty = _mm256_cmpeq_epi32(words, _mm256_setzero_si256());
    colours = _mm256_andnot_si256(empty, colours);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), colours);
    return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(settled, empty))) & 0xff;
}

// Colours pixels [0, count) (a multiple of 8) and appends the index of every pixel left to
// the exact steps to `unsettled`.
__attribute__((target("avx2,f16c"))) void colorizeAll(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                                      const WideMask& mask, std::vector<std::size_t>& unsettled)
{
    constexpr float kEpsilon = 1.0f / (1 << 24);
    WideConstants k;
    k.low = _mm256_set1_ps(mask.low);
    k.absLow = _mm256_set1_ps(std::abs(mask.low));
    k.inverseSpan = _mm256_set1_ps(mask.inverseSpan);
    k.slack = _mm256_set1_ps(8 * kEpsilon);
    k.tiny = _mm256_set1_ps(1e-30f);
    k.below1 = _mm256_set1_ps(1.0f - 1e-6f);
    k.cellsDown = _mm256_set1_ps(float(kCells) * (1 - 8 * kEpsilon));
    k.cellsUp = _mm256_set1_ps(float(kCells) * (1 + 8 * kEpsilon));
    k.colourAtZero = _mm256_set1_epi32(int(mask.colourAtZero));
    k.colourAtOne = _mm256_set1_epi32(int(mask.colourAtOne));
    k.cellColours = mask.cellColours;
    for (std::size_t i = 0; i < count; i += 8) {
        int lanes = colorizeEight(in + i * 4, out + i * 4, k);
        while (lanes) {
            unsettled.push_back(i + std::size_t(__builtin_ctz(unsigned(lanes))));
            lanes &= lanes - 1;
        }
    }
}

bool hasWideUnits()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
    return has;
}

} // namespace
#endif

bool CurrentVelocityTileColorizer::colorizeWide(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                                double maskMin, double span) const
{
#ifdef KELVARA_CURRENTS_WIDE
    const double inverseSpan = 1.0 / span;
    // The bounds hold while every number stays a normal single-precision one.
    if (!hasWideUnits() || !(std::abs(maskMin) < 1e30) || !(inverseSpan > 1e-30 && inverseSpan < 1e30))
        return false;
    const auto colourAt = [&](double t) {
        RgbColor c;
        if (!_grid.lookup(std::sqrt(t), c))
            c = _ramp.at(t == 1.0 ? 1.0 : std::pow(t, kGamma));
        return pack(c);
    };
    const WideMask mask{float(maskMin), float(inverseSpan), colourAt(0.0), colourAt(1.0), _cellColours.data()};
    std::vector<std::size_t> unsettled;
    colorizeAll(in, out, count, mask, unsettled);
    for (std::size_t i : unsettled) {
        const std::uint32_t colour = exactColour(in + i * 4, maskMin, span);
        std::memcpy(out + i * 4, &colour, 4);
    }
    return true;
#else
    (void)in, (void)out, (void)count, (void)maskMin, (void)span;
    return false;
#endif
}
