#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"

#include "core/utils/half_float.h"

#include "core/data/services/tiles/conversion/png_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Every half float, decoded once; the first use builds it (thread-safe static).
const std::array<double, 65536>& halfFloatTable()
{
    static const std::array<double, 65536> table = [] {
        std::array<double, 65536> t{};
        for (int h = 0; h < 65536; ++h)
            t[std::size_t(h)] = CurrentVelocityTileColorizer::decodeF16(std::uint8_t(h >> 8), std::uint8_t(h & 255));
        return t;
    }();
    return table;
}

} // namespace

CurrentVelocityTileColorizer::CurrentVelocityTileColorizer()
    : _ramp(ColorRamp::evenStops(TilePalettes::kCurrentsColors, 0.0, 1.0))
    , _grid(_ramp, 1 << 16, [](double s0, double s1) {
        // A pixel whose √t lies in [s0, s1) has t within a few units of rounding of [s0², s1²)
        // and is painted at t^0.4; widen both ends beyond any rounding.
        const double t0 = s0 * s0 * (1 - 1e-12), t1 = s1 * s1 * (1 + 1e-12);
        return std::pair{std::pow(t0, kGamma) - 1e-12, std::pow(t1, kGamma) + 1e-12};
    })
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

    // Two passes over short runs of pixels: first every pixel's t and √t (no branches, two
    // pixels at a time where the processor has paired doubles; the same correctly rounded
    // operations as one at a time), then the colours. Half floats are finite here (infinities
    // and NaN read as 0), so every speed is finite.
    const std::array<double, 65536>& f16 = halfFloatTable();
    constexpr std::size_t kRun = 128;
    alignas(16) double ts[kRun];
    alignas(16) double gs[kRun];
    RgbaImage out = RgbaImage::transparent(image.width, image.height);
    const std::size_t n = image.pixelCount();
    for (std::size_t first = 0; first < n; first += kRun) {
        const std::size_t count = std::min(kRun, n - first);
        const std::uint8_t* p = image.pixels.data() + first * 4;
        std::size_t i = 0;
#ifdef __SSE2__
        const __m128d lowest = _mm_set1_pd(maskMin), width = _mm_set1_pd(span);
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
        for (; i + 2 <= count; i += 2) {
            const std::uint8_t* a = p + i * 4;
            const std::uint8_t* b = a + 4;
            const __m128d u = _mm_set_pd(f16[std::size_t(b[0]) << 8 | b[1]], f16[std::size_t(a[0]) << 8 | a[1]]);
            const __m128d v = _mm_set_pd(f16[std::size_t(b[2]) << 8 | b[3]], f16[std::size_t(a[2]) << 8 | a[3]]);
            const __m128d speed = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(u, u), _mm_mul_pd(v, v)));
            // min(max(x, 0), 1) is std::clamp(x, 0, 1) for every number x (x is never NaN).
            const __m128d t = _mm_min_pd(_mm_max_pd(_mm_div_pd(_mm_sub_pd(speed, lowest), width), zero), one);
            _mm_store_pd(ts + i, t);
            _mm_store_pd(gs + i, _mm_sqrt_pd(t));
        }
#endif
        for (; i < count; ++i) {
            const std::uint8_t* a = p + i * 4;
            const double u = f16[std::size_t(a[0]) << 8 | a[1]];
            const double v = f16[std::size_t(a[2]) << 8 | a[3]];
            const double speed = std::sqrt(u * u + v * v);
            ts[i] = std::clamp((speed - maskMin) / span, 0.0, 1.0);
            gs[i] = std::sqrt(ts[i]);
        }
        std::uint8_t* q = out.pixels.data() + first * 4;
        for (i = 0; i < count; ++i, p += 4, q += 4) {
            if ((p[0] | p[1] | p[2] | p[3]) == 0)
                continue;
            RgbColor c;
            if (!_grid.lookup(gs[i], c))
                c = _ramp.at(ts[i] == 1.0 ? 1.0 : std::pow(ts[i], kGamma));
            q[0] = c.r;
            q[1] = c.g;
            q[2] = c.b;
            q[3] = 255;
        }
    }
    return out;
}
