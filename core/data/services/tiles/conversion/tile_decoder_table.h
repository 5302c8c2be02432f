#pragma once

#include "core/data/services/tiles/conversion/tile_decoder.h"

#include <QStringList>
#include <QStringView>

// The palette decoders by id: "sst_f" (sea surface temperature, °F, 32 to 90) and "chl_log10"
// (chlorophyll-a, mg/m³, log10 from -3 to log10 21). Built on first use (about 15 M distance
// tests), thread-safe, never changed afterwards.
class TileDecoderTable {
public:
    // nullptr when there is no decoder of that id.
    const TileDecoder* find(QStringView id) const;
    bool contains(QStringView id) const { return find(id) != nullptr; }
    // Ids in table order.
    QStringList ids() const;
};

inline constexpr TileDecoderTable kTileDecoders;

namespace TilePalettes {
// 32 colours sampled from the SST palette over 32..90 and from the chlorophyll palette over
// -3..log10 21 (log10 domain), for the value tiles that share those scales.
const std::vector<RgbColor>& sstStopsFromLut();
const std::vector<RgbColor>& chlStopsFromLut();
} // namespace TilePalettes
