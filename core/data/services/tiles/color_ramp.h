#pragma once

#include "core/data/services/tiles/encoding_domain.h"
#include "core/data/services/tiles/tile_palettes.h"

#include <span>
#include <vector>

// One colour of a ramp at a value of the encoding domain.
struct ColorStop {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    double value = 0;
};

// Colour ramps over sorted stops, shared by the palette decoders and the value colorizers.
class ColorRamp {
public:
    // The colour at `x`: the end colours at or beyond the ends, else linear between the first
    // pair of stops that encloses x, each channel rounded half away from zero; (128, 128, 128)
    // for no stops. `stops` must be sorted ascending by value.
    static RgbColor colorAt(std::span<const ColorStop> stops, double x);

    // Stop i at min + i / (n - 1) × (max - min); a single colour sits at min.
    static std::vector<ColorStop> evenStops(std::span<const RgbColor> colours, double min, double max);

    // 32 colours sampled from a palette: for targets spaced evenly from min to max, the palette
    // entry whose encoded value is nearest (entries sorted by value, palette order kept among
    // equal values, the earlier one winning a tie).
    static std::vector<RgbColor> sampleColormap(std::span<const PaletteEntry> palette,
                                                EncodingDomain::Function toEncodingDomain, double max, double min);

    // Reads "r,g,b" (decimal, 0..255, no spaces). False for anything else.
    static bool parseColorKey(const char* key, RgbColor& color);

    // A ramp prepared for per-pixel use. Gives exactly colorAt(stops, x) for stops whose values
    // strictly increase, at a fraction of the cost: it jumps to the segment instead of walking.
    explicit ColorRamp(std::vector<ColorStop> stops);
    RgbColor at(double x) const;
    const std::vector<ColorStop>& stops() const { return _stops; }

private:
    std::vector<ColorStop> _stops;
    double _first = 0;
    double _scale = 0; // segments per unit of value, for the jump
    bool _strictlyIncreasing = false;
};

// Rounds a non-negative channel value half away from zero (exactly, unlike adding 0.5).
inline int roundChannel(double value)
{
    const int whole = static_cast<int>(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}
