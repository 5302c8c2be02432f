#pragma once

#include "core/data/content/fish_table.h"
#include "core/data/content/species_range.h"

#include <QString>

// The built-in ranges of the six species that have one; the other seven are never masked by
// position. Built once, on first use (thread-safe), and never changed.
const SpeciesRange* speciesRangeFor(FishId id);

// The range of the species whose identifier equals `id` exactly; nothing for a species
// without a range and for any other text.
const SpeciesRange* speciesRangeForId(const QString& id);
