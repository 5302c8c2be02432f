#pragma once

#include "core/data/services/tiles/conversion/color_ramp.h"
#include "core/data/services/tiles/conversion/encoding_domain.h"
#include "core/data/services/tiles/conversion/mask_color_table_cache.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/tile_colorizer.h"

#include <cstdint>
#include <span>

// Colours a value tile whose pixels carry an unsigned 16-bit number in red (high byte) and
// green (low byte); 0 and 65535 stand for encodingMin and encodingMax. Alpha 0 means no data;
// blue and any other alpha are ignored. The mask range is stretched over the whole ramp.
class Uint16TileColorizer final : public TileColorizer {
public:
    Uint16TileColorizer(QString id, std::span<const RgbColor> colours, double encodingMin, double encodingMax,
                        EncodingDomain::Function toEncodingDomain, bool saturatedOutOfRange, int version);

    QString id() const override { return _id; }
    int version() const override { return _version; }
    bool saturatedOutOfRange() const override { return _saturatedOutOfRange; }
    double encodingMin() const { return _encodingMin; }
    double encodingMax() const { return _encodingMax; }
    const std::vector<ColorStop>& stops() const { return _ramp.stops(); }

    std::optional<QByteArray> colorize(const QByteArray& pngBytes, double maskMin, double maskMax) const override;
    // The pixel work alone, on a decoded tile; nothing when the mask range cannot be used.
    std::optional<RgbaImage> colorizePixels(const RgbaImage& source, double maskMin, double maskMax) const;

private:
    // The colours of every code under one mask range, filled a block of codes at a time as tiles
    // meet them.
    struct CodeColours;
    // The mask range as the per-code steps use it.
    struct MaskSteps;

    // The colour of one code (packed r | g << 8 | b << 16 | a << 24; 0: transparent).
    std::uint32_t colourOf(int code, const MaskSteps& mask) const;
    // The colour at position t in [0, 1] of the mask range.
    std::uint32_t colourAt(double t) const;
    // Colours codes [first, first + count) into `out`, the same as colourOf does one by one.
    void fillCodes(int first, int count, const MaskSteps& mask, std::uint32_t* out) const;

    QString _id;
    double _encodingMin;
    double _encodingMax;
    // Applied to the mask range only: the tile already holds encoded values.
    EncodingDomain::Function _toEncodingDomain;
    bool _saturatedOutOfRange;
    int _version;
    ColorRamp _ramp;
    // The ramp's colours by t, the position within the mask range.
    ColorRampGrid _grid;
    // The colour of every code under the mask ranges of recent tiles (256 KB each).
    MaskColorTableCache<CodeColours> _tables{8};
};
