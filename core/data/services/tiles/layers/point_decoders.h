#pragma once

#include "core/data/models/value_range.h"
#include "core/data/services/tiles/layers/data_point_result.h"

#include <optional>

// Point decoders: the red, green, blue and alpha (0..255) of one readout pixel to a value with
// status inRange, or nothing where the pixel holds no data. The layer table assigns one to each
// of its layers; the readout then compares the value with the layer's range.
class PointDecoders {
public:
    // log10 ranges of the 16-bit mixed-layer depth and chlorophyll value tiles.
    static constexpr ValueRange kMldEncoding{0.6989700043360189, 3};
    static constexpr ValueRange kChlValueEncoding{-3, 1.3222192947339193};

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

    // The layer table's 16-bit rows (each: nothing when alpha is 0).
    static std::optional<DataPointResult> decodeAggregationUint16(int r, int g, int b, int a);
    static std::optional<DataPointResult> decodeSlaUint16(int r, int g, int b, int a);
    static std::optional<DataPointResult> decodeMldUint16(int r, int g, int b, int a);
    static std::optional<DataPointResult> decodeSalinityUint16(int r, int g, int b, int a);
    static std::optional<DataPointResult> decodeDissolvedOxygenUint16(int r, int g, int b, int a);
    // The inverse of the proxy's palette transcoding of "sst_f" and "chl_log10".
    static std::optional<DataPointResult> decodeSstUint16(int r, int g, int b, int a);
    static std::optional<DataPointResult> decodeChlUint16(int r, int g, int b, int a);
    static std::optional<DataPointResult> noopDecoder(int r, int g, int b, int a);
};
