#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include "core/data/services/tiles/conversion/png_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr int kGridCells = 1 << 16;

} // namespace

Uint16TileColorizer::Uint16TileColorizer(QString id, std::span<const RgbColor> colours, double encodingMin,
                                         double encodingMax, EncodingDomain::Function toEncodingDomain,
                                         bool saturatedOutOfRange, int version)
    : _id(std::move(id))
    , _encodingMin(encodingMin)
    , _encodingMax(encodingMax)
    , _toEncodingDomain(toEncodingDomain)
    , _saturatedOutOfRange(saturatedOutOfRange)
    , _version(version)
    , _ramp(ColorRamp::evenStops(colours, encodingMin, encodingMax))
    , _grid(_ramp, kGridCells, [this](double t0, double t1) {
        // Pixels in the cell have t in [t0, t1) and are painted at t × range + min, which
        // rounding keeps monotone; the margin covers the rounding of the cell's own ends.
        const double range = _encodingMax - _encodingMin;
        const double margin = 1e-9 * std::max(std::abs(range), 1.0);
        return std::pair{t0 * range + _encodingMin - margin, t1 * range + _encodingMin + margin};
    })
{
}

std::optional<QByteArray> Uint16TileColorizer::colorize(const QByteArray& pngBytes, double maskMin,
                                                        double maskMax) const
{
    return colorizeDecoded(pngBytes, [&](const RgbaImage& image) { return colorizePixels(image, maskMin, maskMax); });
}

std::optional<RgbaImage> Uint16TileColorizer::colorizePixels(const RgbaImage& image, double maskMin,
                                                             double maskMax) const
{
    const double lo = _toEncodingDomain(maskMin);
    const double hi = _toEncodingDomain(maskMax);
    const double range = _encodingMax - _encodingMin;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0) || !(range > 0))
        return std::nullopt;

    const auto pack = [](RgbColor c) {
        return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | 0xff000000u;
    };
    // Most codes are settled without a division: v and t by multiplication are within a few
    // units of rounding of the exact ones, so a code whose approximate v is clearly inside or
    // outside the mask, and whose approximate t is clearly inside one uniform grid cell, has
    // the colour the exact steps would give. Everything near an edge takes the exact steps.
    const double magnitude = std::abs(range) + std::abs(_encodingMin) + std::abs(lo) + std::abs(hi);
    const double vTolerance = 1e-13 * magnitude;
    const double tTolerance = 1e-12 + vTolerance / (hi - lo);
    const bool fast = std::isfinite(magnitude) && tTolerance < 1e-6;
    const double codeScale = range / 65535.0;
    const double inverseSpan = 1.0 / (hi - lo);
    const auto colourOf = [&](int code) -> std::uint32_t { // 0: transparent
        RgbColor c;
        if (fast) {
            const double approx = code * codeScale + _encodingMin;
            if (!_saturatedOutOfRange && (approx < lo - vTolerance || approx > hi + vTolerance))
                return 0; // clearly outside the mask
            if ((_saturatedOutOfRange || (approx > lo + vTolerance && approx < hi - vTolerance))
                && _grid.lookupNear((approx - lo) * inverseSpan, tTolerance, c))
                return pack(c);
        }
        const double v = (code / 65535.0) * range + _encodingMin;
        if (!std::isfinite(v) || (!_saturatedOutOfRange && (v < lo || v > hi)))
            return 0;
        const double t = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
        if (!_grid.lookup(t, c))
            c = _ramp.at(t * range + _encodingMin);
        return pack(c);
    };

    // A pixel's colour depends on its code alone. A tile with as many pixels as a quarter of
    // all codes colours every code once and keeps that table for the next tiles of the same
    // range; a smaller one colours the codes it spans, lowest to highest (the grid and the ramp
    // are then walked, not jumped about), when they are no more than its pixels, else pixel by
    // pixel.
    const std::size_t n = image.pixelCount();
    RgbaImage out = RgbaImage::transparent(image.width, image.height);
    std::shared_ptr<const MaskColorTableCache::Table> table = _tables.find(maskMin, maskMax);
    if (!table && n * 4 >= 65536) {
        auto built = std::make_shared<MaskColorTableCache::Table>(65536);
        for (int code = 0; code < 65536; ++code)
            (*built)[std::size_t(code)] = colourOf(code);
        _tables.insert(maskMin, maskMax, built);
        table = std::move(built);
    }
    if (table) {
        const std::uint32_t* colours = table->data();
        const std::uint8_t* p = image.pixels.data();
        std::uint8_t* q = out.pixels.data();
        for (std::size_t i = 0; i < n; ++i, p += 4, q += 4) {
            const std::uint32_t colour = p[3] == 0 ? 0u : colours[std::size_t(p[0]) << 8 | p[1]];
            q[0] = std::uint8_t(colour);
            q[1] = std::uint8_t(colour >> 8);
            q[2] = std::uint8_t(colour >> 16);
            q[3] = std::uint8_t(colour >> 24);
        }
        return out;
    }

    int lowest = 65535, highest = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = image.pixels.data() + i * 4;
        if (p[3] == 0)
            continue;
        const int code = p[0] * 256 + p[1];
        lowest = std::min(lowest, code);
        highest = std::max(highest, code);
    }
    if (highest < 0)
        return out;
    std::vector<std::uint32_t> colours;
    if (std::size_t(highest - lowest + 1) <= n) {
        colours.resize(std::size_t(highest - lowest + 1));
        for (int code = lowest; code <= highest; ++code)
            colours[std::size_t(code - lowest)] = colourOf(code);
    }
    const std::uint8_t* p = image.pixels.data();
    std::uint8_t* q = out.pixels.data();
    for (std::size_t i = 0; i < n; ++i, p += 4, q += 4) {
        if (p[3] == 0)
            continue;
        const int code = p[0] * 256 + p[1];
        const std::uint32_t colour = colours.empty() ? colourOf(code) : colours[std::size_t(code - lowest)];
        q[0] = std::uint8_t(colour);
        q[1] = std::uint8_t(colour >> 8);
        q[2] = std::uint8_t(colour >> 16);
        q[3] = std::uint8_t(colour >> 24);
    }
    return out;
}
