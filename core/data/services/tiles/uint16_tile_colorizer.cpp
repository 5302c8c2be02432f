/*
 * Repaints tiles whose red and green bytes hold a 16-bit code: colorize() decodes the PNG,
 * colorizePixels() turns each visible pixel's code into a value and then a colour, and the result
 * is encoded again. The mask's two bounds select the window of values over which the whole colour
 * ramp is stretched.
 */
#include "core/data/services/tiles/uint16_tile_colorizer.h"

#include "core/data/services/tiles/png_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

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
        // A range of 100 gives a margin of 1e-7; ranges below 1 use 1e-9.
        const double margin = 1e-9 * std::max(std::abs(range), 1.0);
        return std::pair{t0 * range + _encodingMin - margin, t1 * range + _encodingMin + margin};
    })
{
}

// Nothing comes back when the PNG cannot be decoded. A mask or encoding range that cannot be used
// returns the input bytes unchanged.
std::optional<QByteArray> Uint16TileColorizer::colorize(const QByteArray& pngBytes, double maskMin,
                                                        double maskMax) const
{
    const std::optional<RgbaImage> image = PngCodec::decodeRgba8(pngBytes);
    if (!image)
        return std::nullopt;
    const std::optional<RgbaImage> out = colorizePixels(*image, maskMin, maskMax);
    if (!out)
        return pngBytes;
    return PngCodec::encodeRgba8Compact(*out);
}

std::optional<RgbaImage> Uint16TileColorizer::colorizePixels(const RgbaImage& image, double maskMin,
                                                             double maskMax) const
{
    const double lo = _toEncodingDomain(maskMin);
    const double hi = _toEncodingDomain(maskMax);
    const double range = _encodingMax - _encodingMin;
    // Equal or reversed bounds would make the division by (hi - lo) below meaningless. Writing the
    // tests as !(… > 0) rejects NaN too.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0) || !(range > 0))
        return std::nullopt;

    RgbaImage out = RgbaImage::transparent(image.width, image.height);
    const std::uint8_t* p = image.pixels.data();
    std::uint8_t* q = out.pixels.data();
    // No code is negative, so the first visible pixel always computes its colour. After that, a
    // run of equal codes reuses it.
    int lastCode = -1;
    std::array<std::uint8_t, 4> lastColour{0, 0, 0, 0};
    for (std::size_t i = 0, n = image.pixelCount(); i < n; ++i, p += 4, q += 4) {
        // The output starts transparent, so a skipped pixel stays so.
        if (p[3] == 0)
            continue;
        const int code = p[0] * 256 + p[1];
        if (code != lastCode) {
            lastCode = code;
            lastColour = {0, 0, 0, 0};
            // With an encoding of 0 to 100, red 128 and green 0 give code 32768 and v ≈ 50.0008. A
            // mask of 25 to 75 then gives t ≈ 0.50002.
            const double v = (code / 65535.0) * range + _encodingMin;
            // Outside the mask a value is left transparent, unless saturation is on: then the
            // clamp below gives it the ramp's end colour.
            if (std::isfinite(v) && (_saturatedOutOfRange || (v >= lo && v <= hi))) {
                const double t = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
                RgbColor c;
                // When the grid has no answer for t, the ramp itself is evaluated at the same
                // position.
                if (!_grid.lookup(t, c))
                    c = _ramp.at(t * range + _encodingMin);
                lastColour = {c.r, c.g, c.b, 255};
            }
        }
        std::copy(lastColour.begin(), lastColour.end(), q);
    }
    return out;
}
