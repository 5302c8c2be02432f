#include "core/data/services/tiles/current_velocity_tile_colorizer.h"

#include "core/utils/half_float.h"

#include "core/data/services/tiles/png_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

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
    , _grid(_ramp, 1 << 14, [](double s0, double s1) {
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

    const std::array<double, 65536>& f16 = halfFloatTable();
    RgbaImage out = RgbaImage::transparent(image.width, image.height);
    const std::uint8_t* p = image.pixels.data();
    std::uint8_t* q = out.pixels.data();
    for (std::size_t i = 0, n = image.pixelCount(); i < n; ++i, p += 4, q += 4) {
        if ((p[0] | p[1] | p[2] | p[3]) == 0)
            continue;
        const double u = f16[std::size_t(p[0]) << 8 | p[1]];
        const double v = f16[std::size_t(p[2]) << 8 | p[3]];
        const double speed = std::sqrt(u * u + v * v);
        if (!std::isfinite(speed))
            continue;
        const double t = std::clamp((speed - maskMin) / span, 0.0, 1.0);
        RgbColor c;
        if (!_grid.lookup(std::sqrt(t), c))
            c = _ramp.at(t == 1.0 ? 1.0 : std::pow(t, kGamma));
        q[0] = c.r;
        q[1] = c.g;
        q[2] = c.b;
        q[3] = 255;
    }
    return out;
}
