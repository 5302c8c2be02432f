#pragma once

#include <array>
#include <cstdint>
#include <span>

// A palette entry of a rendered data tile: the colour as "r,g,b" text and the data value it
// stands for. The order of a palette is significant (it breaks ties in the nearest-colour cells).
struct PaletteEntry {
    const char* color;
    double value;
};

struct RgbColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// The colour tables of the tile pipeline, each kept here and nowhere else.
namespace TilePalettes {

// Sea surface temperature in °F (32.0 to 89.6), 215 entries, from the satellite imagery tiles.
extern const std::array<PaletteEntry, 215> kSstPalette;
// Chlorophyll-a in mg/m³ (0.001 to 21.0), 255 entries.
extern const std::array<PaletteEntry, 255> kChlPalette;

// Ramps of the value-tile colorizers, first colour at the low end.
extern const std::array<RgbColor, 9> kAggregationColors;
extern const std::array<RgbColor, 9> kCurrentsColors;
extern const std::array<RgbColor, 16> kSeaLevelAnomalyColors;
extern const std::array<RgbColor, 16> kMixedLayerDepthColors;
extern const std::array<RgbColor, 16> kSalinityColors;
extern const std::array<RgbColor, 16> kDissolvedOxygenColors;

} // namespace TilePalettes
