/*
 * Turns the four bytes of a readout pixel into a value, or nothing where the pixel holds none.
 * Several 16-bit decoders share one linear scaling and differ only in their range, while
 * mixed-layer depth also raises the result from log10. SST and chlorophyll go through the palette
 * decoder table, and clarity and currents read floats packed into the bytes. The functions keep no
 * state, so calls may come in any order.
 */
#include "core/data/services/tiles/layers/point_decoders.h"

#include "core/data/services/tiles/conversion/tile_decoder_table.h"
#include "core/utils/half_float.h"
#include "core/utils/log_categories.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

double pow10(double x)
{
    return std::pow(10.0, x);
}

std::optional<DataPointResult> uint16Over(int r, int g, int b, int a, ValueRange range)
{
    return PointDecoders::decodeUint16InRG(r, g, b, a, range.min, range.max);
}

// A log10-encoded 16-bit value raised back to its value; nothing when that is not finite.
std::optional<DataPointResult> uint16Log10Over(int r, int g, int b, int a, ValueRange range)
{
    // Red and green both 0 is still a real value here: it is the low end, about 10^0.699 = 5 for
    // mixed-layer depth. Only alpha 0 means no data.
    const auto encoded = uint16Over(r, g, b, a, range);
    if (!encoded)
        return std::nullopt;
    const double value = pow10(encoded->value);
    if (!std::isfinite(value))
        return std::nullopt;
    return DataPointResult{value};
}

// A pixel of the proxy's transcoded value tile read back with the palette decoder that made it.
std::optional<DataPointResult> paletteDecode(const QString& id, int r, int g, int a)
{
    const TileDecoder* decoder = kTileDecoders.find(id);
    // An id without a palette decoder is logged and read as no data, so the ids used below must
    // match entries of that table.
    if (!decoder) {
        qCWarning(lcTilesLayers) << "RasterLayerTable: palette decoder missing:" << id;
        return std::nullopt;
    }
    const std::optional<double> value = decoder->decodePointValue(r, g, a);
    if (!value)
        return std::nullopt;
    return DataPointResult{*value};
}

} // namespace

std::optional<DataPointResult> PointDecoders::decodeUint16InRG(int r, int g, int, int a, double low, double high)
{
    if (a == 0)
        return std::nullopt;
    // The codes 0..65535 are spread linearly over low..high. Red 153 and green 153 make 39321,
    // which is 0.6 of the span, so 30 over 0..50.
    const double value = low + (r * 256 + g) / 65535.0 * (high - low);
    if (!std::isfinite(value))
        return std::nullopt;
    return DataPointResult{value};
}

std::optional<DataPointResult> PointDecoders::decodeFloat32(int r, int g, int b, int a)
{
    if (r == 0 && g == 0 && b == 0 && a == 0)
        return std::nullopt;
    // Widened to unsigned before shifting, so that red can reach the sign bit. The bytes 64, 64,
    // 0, 0 make 0x40400000, which is 3.0.
    const auto bits = (std::uint32_t(r & 0xFF) << 24) | (std::uint32_t(g & 0xFF) << 16) | (std::uint32_t(b & 0xFF) << 8)
                      | std::uint32_t(a & 0xFF);
    const double value = std::bit_cast<float>(bits);
    if (!std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return DataPointResult{value};
}

std::optional<DataPointResult> PointDecoders::decodeClarity(int r, int g, int b, int a)
{
    const auto raw = decodeFloat32(r, g, b, a);
    if (!raw)
        return std::nullopt;
    return DataPointResult{raw->value / 1.5};
}

double PointDecoders::decodeF16(int high, int low)
{
    return decodeHalfFloat(static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low));
}

std::optional<DataPointResult> PointDecoders::decodeCurrents(int r, int g, int b, int a)
{
    // Alpha is the low byte of v here, not coverage, so alpha 0 alone must not discard the pixel.
    if (r == 0 && g == 0 && b == 0 && a == 0)
        return std::nullopt;
    const double u = decodeF16(r, g);
    const double v = decodeF16(b, a);
    // The bytes 66, 0, 68, 0 hold u = 3 and v = 4, which gives a speed of 5.
    const double speed = std::sqrt(u * u + v * v);
    if (!std::isfinite(speed))
        return std::nullopt;
    return DataPointResult{speed};
}

std::optional<DataPointResult> PointDecoders::decodeAggregationUint16(int r, int g, int b, int a)
{
    // This range and the literal ones below repeat the encodingRange of their rows in
    // RasterLayerTable; change both together, or values and reported limits disagree.
    return uint16Over(r, g, b, a, {0, 1});
}

std::optional<DataPointResult> PointDecoders::decodeSlaUint16(int r, int g, int b, int a)
{
    return uint16Over(r, g, b, a, {-2, 2});
}

std::optional<DataPointResult> PointDecoders::decodeMldUint16(int r, int g, int b, int a)
{
    return uint16Log10Over(r, g, b, a, PointDecoders::kMldEncoding);
}

std::optional<DataPointResult> PointDecoders::decodeSalinityUint16(int r, int g, int b, int a)
{
    return uint16Over(r, g, b, a, {0, 50});
}

std::optional<DataPointResult> PointDecoders::decodeDissolvedOxygenUint16(int r, int g, int b, int a)
{
    return uint16Over(r, g, b, a, {150, 400});
}

std::optional<DataPointResult> PointDecoders::decodeSstUint16(int r, int g, int, int a)
{
    // The GPU-colorized SST rows use this decoder too, so their upstream tiles are read with the
    // same encoding as the proxy's transcoded ones.
    return paletteDecode(QStringLiteral("sst_f"), r, g, a);
}

std::optional<DataPointResult> PointDecoders::decodeChlUint16(int r, int g, int, int a)
{
    return paletteDecode(QStringLiteral("chl_log10"), r, g, a);
}

std::optional<DataPointResult> PointDecoders::noopDecoder(int, int, int, int)
{
    return std::nullopt;
}
