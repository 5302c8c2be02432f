#include "core/data/services/tiles/conversion/color_ramp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

RgbColor mix(const ColorStop& a, const ColorStop& b, double x)
{
    const double span = b.value - a.value;
    // Two stops of the same value can only enclose x when x equals both; take the first
    // rather than dividing zero by zero.
    const double f = span > 0 ? (x - a.value) / span : 0.0;
    const auto channel = [f](int from, int to) {
        const double v = from + (to - from) * f;
        return std::uint8_t(std::clamp(v < 0 ? -roundChannel(-v) : roundChannel(v), 0, 255));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

RgbColor colorOf(const ColorStop& s)
{
    return {s.r, s.g, s.b};
}

} // namespace

RgbColor ColorRamp::colorAt(std::span<const ColorStop> stops, double x)
{
    if (stops.empty())
        return {128, 128, 128};
    if (x <= stops.front().value)
        return colorOf(stops.front());
    if (x >= stops.back().value)
        return colorOf(stops.back());
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        if (stops[i].value <= x && x <= stops[i + 1].value)
            return mix(stops[i], stops[i + 1], x);
    }
    return colorOf(stops.back()); // NaN lands here
}

std::vector<ColorStop> ColorRamp::evenStops(std::span<const RgbColor> colours, double min, double max)
{
    std::vector<ColorStop> stops;
    stops.reserve(colours.size());
    const std::size_t n = colours.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double value = n == 1 ? min : min + double(i) / double(n - 1) * (max - min);
        stops.push_back({colours[i].r, colours[i].g, colours[i].b, value});
    }
    return stops;
}

std::vector<RgbColor> ColorRamp::sampleColormap(std::span<const PaletteEntry> palette,
                                                EncodingDomain::Function toEncodingDomain, double max, double min)
{
    std::vector<ColorStop> samples;
    samples.reserve(palette.size());
    for (const PaletteEntry& entry : palette) {
        RgbColor c;
        if (parseColorKey(entry.color, c))
            samples.push_back({c.r, c.g, c.b, toEncodingDomain(entry.value)});
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const ColorStop& a, const ColorStop& b) { return a.value < b.value; });
    std::vector<RgbColor> colours;
    if (samples.empty())
        return colours;
    for (int i = 0; i < 32; ++i) {
        const double target = min + i / 31.0 * (max - min);
        std::size_t best = 0;
        double bestDiff = std::abs(samples[0].value - target);
        for (std::size_t j = 1; j < samples.size(); ++j) {
            const double diff = std::abs(samples[j].value - target);
            if (diff < bestDiff) {
                best = j;
                bestDiff = diff;
            }
        }
        colours.push_back(colorOf(samples[best]));
    }
    return colours;
}

bool ColorRamp::parseColorKey(const char* key, RgbColor& color)
{
    int parts[3] = {0, 0, 0};
    const char* p = key;
    for (int i = 0; i < 3; ++i) {
        if (!p || *p < '0' || *p > '9')
            return false;
        int v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            if (++digits > 3 || v > 255)
                return false;
            ++p;
        }
        parts[i] = v;
        if (i < 2) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    if (*p != '\0')
        return false;
    color = {std::uint8_t(parts[0]), std::uint8_t(parts[1]), std::uint8_t(parts[2])};
    return true;
}

ColorRamp::ColorRamp(std::vector<ColorStop> stops) : _stops(std::move(stops))
{
    _strictlyIncreasing = _stops.size() >= 2;
    for (std::size_t i = 0; i + 1 < _stops.size(); ++i)
        _strictlyIncreasing = _strictlyIncreasing && _stops[i].value < _stops[i + 1].value;
    if (_strictlyIncreasing) {
        _first = _stops.front().value;
        _scale = double(_stops.size() - 1) / (_stops.back().value - _first);
        _strictlyIncreasing = std::isfinite(_scale) && _scale > 0;
    }
}

RgbColor ColorRamp::at(double x) const
{
    if (!_strictlyIncreasing || !(x > _first) || !(x < _stops.back().value))
        return colorAt(_stops, x);
    // Jump to the segment the value most likely falls in, then step to one that encloses it.
    // Where x sits exactly on an inner stop both neighbouring segments give that stop's colour,
    // so any enclosing segment answers as the first one would.
    const std::size_t last = _stops.size() - 2;
    std::size_t i = std::min(std::size_t((x - _first) * _scale), last);
    while (i > 0 && x < _stops[i].value)
        --i;
    while (i < last && x > _stops[i + 1].value)
        ++i;
    return mix(_stops[i], _stops[i + 1], x);
}

std::uint16_t ColorRampGrid::uniformEntry(const ColorRamp& ramp, double lo, double hi)
{
    if (!(lo <= hi))
        return kNotUniform;
    for (const ColorStop& stop : ramp.stops()) {
        if (stop.value >= lo && stop.value <= hi)
            return kNotUniform;
    }
    const RgbColor a = ColorRamp::colorAt(ramp.stops(), lo);
    const RgbColor b = ColorRamp::colorAt(ramp.stops(), hi);
    if (!(a == b))
        return kNotUniform;
    // Cells are built in order and colours change along the ramp, so the last colour is
    // usually the one to reuse.
    if (!_colours.empty() && _colours.back() == a)
        return std::uint16_t(_colours.size() - 1);
    if (_colours.size() >= kNotUniform)
        return kNotUniform;
    _colours.push_back(a);
    return std::uint16_t(_colours.size() - 1);
}
