#include "core/data/services/tiles/current_velocity_tile_colorizer.h"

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
{
}

double CurrentVelocityTileColorizer::decodeF16(std::uint8_t high, std::uint8_t low)
{
    const int h = high * 256 + low;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    const int e = (h >> 10) & 0x1f;
    const int m = h & 0x3ff;
    if (e == 0)
        return sign * m * std::ldexp(1.0, -24);
    if (e == 31)
        return 0.0;
    return sign * (1.0 + m / 1024.0) * std::ldexp(1.0, e - 15);
}

std::optional<QByteArray> CurrentVelocityTileColorizer::colorize(const QByteArray& pngBytes, double maskMin,
                                                                 double maskMax) const
{
    std::optional<RgbaImage> image = PngCodec::decodeRgba8(pngBytes);
    if (!image)
        return std::nullopt;
    const double span = maskMax - maskMin;
    // An infinite end would make every t NaN; such a range is as unusable as an empty one.
    if (!(span > 0) || !std::isfinite(span))
        return pngBytes;

    const std::array<double, 65536>& f16 = halfFloatTable();
    RgbaImage out = RgbaImage::transparent(image->width, image->height);
    const std::uint8_t* p = image->pixels.data();
    std::uint8_t* q = out.pixels.data();
    for (std::size_t i = 0, n = image->pixelCount(); i < n; ++i, p += 4, q += 4) {
        if ((p[0] | p[1] | p[2] | p[3]) == 0)
            continue;
        const double u = f16[std::size_t(p[0]) << 8 | p[1]];
        const double v = f16[std::size_t(p[2]) << 8 | p[3]];
        const double speed = std::sqrt(u * u + v * v);
        if (!std::isfinite(speed))
            continue;
        const double t = std::clamp((speed - maskMin) / span, 0.0, 1.0);
        const double position = t == 1.0 ? 1.0 : std::pow(t, kGamma);
        const RgbColor c = _ramp.at(position);
        q[0] = c.r;
        q[1] = c.g;
        q[2] = c.b;
        q[3] = 255;
    }
    return PngCodec::encodeRgba8Compact(out);
}
