#pragma once

#include "core/data/services/tiles/conversion/color_ramp.h"
#include "core/data/services/tiles/conversion/mask_color_table_cache.h"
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
    // The colours of one mask range by the square of the speed, filled as tiles meet them.
    struct SpeedColours;
    // The mask range as the speed buckets use it.
    struct SpeedBuckets;

    // The grid cell the exact steps read for u² + v², or -1 when they read none.
    int cellOfSquare(double speedSquared, double maskMin, double span) const;
    // The colour of a pixel with data by the exact steps, from u² + v² as a double.
    std::uint32_t colourOfSquare(double speedSquared, double maskMin, double span) const;
    // The colour of one pixel by the exact steps (packed r | g << 8 | b << 16 | a << 24).
    std::uint32_t exactColour(const std::uint8_t* pixel, double maskMin, double span) const;
    // Which piece of the ramp (between two stops, or at the last) speed² falls on; within one
    // piece each channel moves one way as the speed grows.
    int pieceOf(double speedSquared, double maskMin, double span) const;
    // Works out a bucket's entry: its main word, and its side word shifted up by 32.
    std::uint64_t bucketEntry(const SpeedBuckets& buckets, int index, double maskMin, double span) const;
    // Colours pixels [0, count) of `in` into `out` eight at a time by the mask's buckets; false
    // when the processor lacks AVX2 and F16C.
    bool colorizeWide(const std::uint8_t* in, std::uint8_t* out, std::size_t count, double maskMin, double maskMax,
                      double span) const;

    ColorRamp _ramp;
    // The ramp's colours by √t, where t is the position within the mask range.
    ColorRampGrid _grid;
    // Where each grid cell's run of one colour ends (see ColorRampGrid::uniformRunEnds).
    std::vector<int> _runEnds;
    // The buckets of the mask ranges of recent tiles (at most 205 KB each).
    MaskColorTableCache<SpeedColours> _tables{4};
};
