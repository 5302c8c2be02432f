/*
 * Builds the list of colorizers once and answers lookups by walking it. Building needs the decoder
 * table, because the two palette decoders are colorizers themselves and lend their scales to the
 * composite tiles. Lookups and the id list read the same vector, so the order of insertion is the
 * order callers see.
 */
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"

#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"
#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include <memory>
#include <vector>

namespace {

// The order vector points to every entry, the owned one keeps only those made here; the palette
// decoders belong to the decoder table.
struct Table {
    std::vector<const TileColorizer*> order;
    std::vector<std::unique_ptr<TileColorizer>> owned;

    template <typename T, typename... Args>
    void add(Args&&... args)
    {
        owned.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        order.push_back(owned.back().get());
    }
};

const Table& table()
{
    static const Table t = [] {
        using namespace TilePalettes;
        Table t;
        // Both ids must exist there: their scales are read through these pointers below.
        const TileDecoder* sst = kTileDecoders.find(u"sst_f");
        const TileDecoder* chl = kTileDecoders.find(u"chl_log10");
        const auto id = [](const char* text) { return QString::fromLatin1(text); };
        t.order.push_back(sst);
        t.order.push_back(chl);
        // The last argument is the version: a changed ramp or range needs a new one, or tiles
        // cached under the old key keep their old colours.
        t.add<Uint16TileColorizer>(id("aggregation"), kAggregationColors, 0.0, 1.0, EncodingDomain::identity, false, 1);
        t.add<CurrentVelocityTileColorizer>();
        t.add<Uint16TileColorizer>(id("sla"), kSeaLevelAnomalyColors, -2.0, 2.0, EncodingDomain::identity, true, 1);
        // The limits are in the log10 domain: 0.69897 is a raw value of 5 and 3.0 one of 1000.
        t.add<Uint16TileColorizer>(id("mld_log10"), kMixedLayerDepthColors, 0.6989700043360189, 3.0,
                                   EncodingDomain::log10, false, 1);
        t.add<Uint16TileColorizer>(id("sss"), kSalinityColors, 0.0, 50.0, EncodingDomain::identity, false, 2);
        t.add<Uint16TileColorizer>(id("dissolved_oxygen"), kDissolvedOxygenColors, 150.0, 400.0,
                                   EncodingDomain::identity, false, 6);
        // The composite value tiles share the scales of the palette decoders.
        t.add<Uint16TileColorizer>(id("sst_uint16"), sstStopsFromLut(), sst->encodingMin(), sst->encodingMax(),
                                   EncodingDomain::identity, false, 1);
        t.add<Uint16TileColorizer>(id("chl_uint16"), chlStopsFromLut(), chl->encodingMin(), chl->encodingMax(),
                                   EncodingDomain::log10, false, 1);
        return t;
    }();
    return t;
}

} // namespace

const TileColorizer* TileColorizerTable::find(QStringView id) const
{
    for (const TileColorizer* c : table().order) {
        if (c->id() == id)
            return c;
    }
    return nullptr;
}

QStringList TileColorizerTable::ids() const
{
    QStringList out;
    for (const TileColorizer* c : table().order)
        out << c->id();
    return out;
}
