#pragma once

#include "core/data/services/tiles/conversion/color_ramp.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/tile_colorizer.h"

#include <cstdint>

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
    ColorRamp _ramp;
    // The ramp's colours by √t, where t is the position within the mask range.
    ColorRampGrid _grid;
};
