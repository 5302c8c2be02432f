#pragma once

#include "core/data/services/tiles/conversion/color_ramp.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/tile_colorizer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Colours a currents tile by speed. Each pixel holds two half-precision floats, eastward
// velocity in red/green and northward in blue/alpha, high byte first; alpha is data here, and
// a pixel whose four channels are all 0 has no data. Speeds outside the mask range take the
// end colours; inside, the ramp position is t^0.4 to spread the slow currents.
class CurrentVelocityTileColorizer final : public TileColorizer {
public:
    static constexpr double kGamma = 0.4;

    CurrentVelocityTileColorizer();

    QString id() const override { return QStringLiteral("currents_speed"); }
    int version() const override { return 2; }
    bool saturatedOutOfRange() const override { return true; }
    const std::vector<ColorStop>& stops() const { return _ramp.stops(); }

    std::optional<QByteArray> colorize(const QByteArray& pngBytes, double maskMin, double maskMax) const override;
    // The pixel work alone, on a decoded tile; nothing when the mask range cannot be used.
    std::optional<RgbaImage> colorizePixels(const RgbaImage& source, double maskMin, double maskMax) const;

    // A half-precision float given as its two bytes; infinities and NaN read as 0.
    static double decodeF16(std::uint8_t high, std::uint8_t low);

private:
    // The colour of one pixel by the exact steps (packed r | g << 8 | b << 16 | a << 24).
    std::uint32_t exactColour(const std::uint8_t* pixel, double maskMin, double span) const;
    // Colours pixels [0, count) of `in` into `out` eight at a time with single-precision
    // bounds, leaving to exactColour each pixel whose cell the bounds do not settle; false when
    // the processor lacks AVX2 and F16C or the mask range is outside single precision.
    bool colorizeWide(const std::uint8_t* in, std::uint8_t* out, std::size_t count, double maskMin, double span) const;

    ColorRamp _ramp;
    // The ramp's colours by √t, where t is the position within the mask range.
    ColorRampGrid _grid;
    // Each grid cell's colour, packed as exactColour gives it, or 0 where the cell is not uniform.
    std::vector<std::uint32_t> _cellColours;
};
