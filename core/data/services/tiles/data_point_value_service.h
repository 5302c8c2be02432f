#pragma once

#include "core/data/services/tiles/data_point_result.h"

#include <array>
#include <optional>

// The value of a data layer at a point, read from one pixel of the layer's data tile through
// the local tile proxy; plus the point decoders the raster layer table assigns to its layers.
class DataPointValueService {
public:
    // Point decoders: the pixel's red, green, blue and alpha (0..255) to a value with status
    // inRange, or nothing where the pixel holds no data.

    // 16-bit value in red (high byte) and green over [low, high]; nothing when alpha is 0.
    static std::optional<DataPointResult> decodeUint16InRG(int r, int g, int b, int a, double low, double high);
    // IEEE 754 single from the four bytes, red most significant; nothing for all-zero bytes,
    // values not above 0 and non-finite values.
    static std::optional<DataPointResult> decodeFloat32(int r, int g, int b, int a);
    // Dive visibility: decodeFloat32 ÷ 1.5.
    static std::optional<DataPointResult> decodeClarity(int r, int g, int b, int a);
    // Current speed √(u² + v²) from two half floats (u in red/green, v in blue/alpha); nothing
    // only when all four bytes are 0.
    static std::optional<DataPointResult> decodeCurrents(int r, int g, int b, int a);

    // Half-precision float from its two bytes; infinities and NaN (exponent 31) read as 0.
    static double decodeF16(int high, int low);

    // Map zoom to the zoom of the tile a readout fetches: rounded half away from zero, then
    // clamped to 0..8 on "Currents" and 3..6 on every other layer.
    static int readoutZoom(const QString& dataLayer, double mapZoom);

private:
    static const std::array<double, 31> kF16Pow2;
};
