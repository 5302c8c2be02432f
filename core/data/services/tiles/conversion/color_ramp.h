#pragma once

#include "core/data/services/tiles/conversion/encoding_domain.h"
#include "core/data/services/tiles/conversion/tile_palettes.h"

#include <cmath>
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

// A cache of a ramp's colours over cells of a grid parameter g in [0, 1] (a position the caller
// computes per pixel, such as t or √t). A cell is marked uniform only when every value the
// caller can reach from it lies in one segment of the ramp and gives one colour at both ends,
// which, each channel being monotone within a segment, makes it that colour throughout. Pixels
// in other cells take the exact ramp. So the answer is always exactly the ramp's.
class ColorRampGrid {
public:
    // `valueBounds(g0, g1)` gives the lowest and highest ramp value a pixel whose g lies in
    // [g0, g1) can reach, margins for rounding included.
    template <typename ValueBounds>
    ColorRampGrid(const ColorRamp& ramp, int cells, ValueBounds&& valueBounds)
        : _cells(cells), _entries(std::size_t(cells), kNotUniform)
    {
        for (int i = 0; i < cells; ++i) {
            const auto [lo, hi] = valueBounds(double(i) / cells, double(i + 1) / cells);
            _entries[std::size_t(i)] = uniformEntry(ramp, lo, hi);
        }
    }

    // The colour of the cell of g when the cell is uniform; false when the caller has to ask
    // the ramp itself. g outside [0, 1) (or NaN) is never uniform.
    bool lookup(double g, RgbColor& colour) const
    {
        if (!(g >= 0.0 && g < 1.0))
            return false;
        const std::uint16_t entry = _entries[std::size_t(g * _cells)];
        if (entry == kNotUniform)
            return false;
        colour = _colours[entry];
        return true;
    }

    // As lookup, for a g known only to within `tolerance`: true only when every g within that
    // distance lies in the same uniform cell (and inside [0, 1)).
    bool lookupNear(double g, double tolerance, RgbColor& colour) const
    {
        if (!(g >= tolerance && g < 1.0 - tolerance))
            return false;
        const double position = g * _cells;
        const double cell = std::floor(position);
        const double margin = tolerance * _cells;
        if (position - cell < margin || cell + 1.0 - position < margin)
            return false;
        const std::uint16_t entry = _entries[std::size_t(cell)];
        if (entry == kNotUniform)
            return false;
        colour = _colours[entry];
        return true;
    }

    // The cell lookup(g) reads, or -1 when it reads none.
    int cellOf(double g) const { return g >= 0.0 && g < 1.0 ? int(g * _cells) : -1; }
    // For each cell, the last cell of the run of uniform cells of its colour that it starts or
    // belongs to; a cell that is not uniform ends its own run one cell early (cell - 1).
    std::vector<int> uniformRunEnds() const
    {
        std::vector<int> ends(static_cast<std::size_t>(_cells));
        for (int i = _cells - 1; i >= 0; --i) {
            const std::uint16_t entry = _entries[std::size_t(i)];
            const bool continues = i + 1 < _cells && entry != kNotUniform && _entries[std::size_t(i) + 1] == entry;
            ends[std::size_t(i)] = entry == kNotUniform ? i - 1 : continues ? ends[std::size_t(i) + 1] : i;
        }
        return ends;
    }

private:
    static constexpr std::uint16_t kNotUniform = 0xffff;
    std::uint16_t uniformEntry(const ColorRamp& ramp, double lo, double hi);

    int _cells;
    // Two bytes a cell keep the table small enough to stay in cache: an index into _colours.
    std::vector<std::uint16_t> _entries;
    std::vector<RgbColor> _colours;
};

// Rounds a non-negative channel value half away from zero (exactly, unlike adding 0.5).
inline int roundChannel(double value)
{
    const int whole = static_cast<int>(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}
