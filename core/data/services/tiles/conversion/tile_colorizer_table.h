#pragma once

#include "core/data/services/tiles/conversion/tile_colorizer.h"

#include <QStringList>
#include <QStringView>

// Every colorizer by id, in table order: "sst_f", "chl_log10" (the palette decoders),
// "aggregation", "currents_speed", "sla", "mld_log10", "sss", "dissolved_oxygen", "sst_uint16",
// "chl_uint16". Built on first use, thread-safe, never changed afterwards; entries live as long
// as the process, so a pointer may be handed to any thread.
class TileColorizerTable {
public:
    const TileColorizer* find(QStringView id) const;
    bool contains(QStringView id) const { return find(id) != nullptr; }
    QStringList ids() const;
};

inline constexpr TileColorizerTable kTileColorizers;
