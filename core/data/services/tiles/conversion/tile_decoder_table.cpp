/*
 * Holds the decoders for the two palettes and the colour ramps sampled from those same palettes.
 * Each is a function-local static, built by the first call that needs it; the ramps come straight
 * from the palettes and do not wait for the decoders. A lookup walks the decoder table and hands
 * out a pointer into it.
 */
#include "core/data/services/tiles/conversion/tile_decoder_table.h"

#include <vector>

namespace {

// log10 of 21 as the tables write it (one step above what EncodingDomain::log10 gives for 21).
constexpr double kChlEncodingMax = 1.3222192947339193;

const std::vector<TileDecoder>& decoders()
{
    static const std::vector<TileDecoder> table = [] {
        std::vector<TileDecoder> t;
        t.push_back(TileDecoder::fromColorMap(QStringLiteral("sst_f"), TilePalettes::kSstPalette, 32, 90));
        // The limits are log10 values while the palette holds raw ones: -3 is 0.001 mg/m³.
        t.push_back(TileDecoder::fromColorMap(QStringLiteral("chl_log10"), TilePalettes::kChlPalette, -3,
                                              kChlEncodingMax, EncodingDomain::log10, EncodingDomain::pow10));
        return t;
    }();
    return table;
}

} // namespace

const TileDecoder* TileDecoderTable::find(QStringView id) const
{
    for (const TileDecoder& d : decoders()) {
        if (d.id() == id)
            return &d;
    }
    return nullptr;
}

QStringList TileDecoderTable::ids() const
{
    QStringList out;
    for (const TileDecoder& d : decoders())
        out << d.id();
    return out;
}

const std::vector<RgbColor>& TilePalettes::sstStopsFromLut()
{
    // The high limit comes before the low one here, the reverse of fromColorMap.
    static const std::vector<RgbColor> colours = ColorRamp::sampleColormap(kSstPalette, EncodingDomain::identity, 90,
                                                                           32);
    return colours;
}

const std::vector<RgbColor>& TilePalettes::chlStopsFromLut()
{
    static const std::vector<RgbColor> colours = ColorRamp::sampleColormap(kChlPalette, EncodingDomain::log10,
                                                                           kChlEncodingMax, -3);
    return colours;
}
