#pragma once

#include "core/data/services/tiles/conversion/png_codec.h"

#include <limits>
#include <optional>
#include <vector>

// The bottom depths of a decoded elevation tile, worked out once per tile so that the
// structure search, which reads up to 36 depths per pixel, does arithmetic only once per
// pixel of the tile. Depth in metres, positive below the sea surface:
// 6000 − (−10000 + 0.1 × (R × 65536 + G × 256 + B)); a pixel with alpha 0 has none.
class DepthGrid {
public:
    DepthGrid() = default;
    explicit DepthGrid(const RgbaImage& image);

    int width() const { return _width; }
    int height() const { return _height; }
    // None outside the grid and where the tile carries nothing.
    std::optional<double> at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= _width || y >= _height)
            return std::nullopt;
        const double depth = _depths[std::size_t(y) * std::size_t(_width) + std::size_t(x)];
        if (depth != depth) // NaN marks "no data"; a decoded depth is never NaN
            return std::nullopt;
        return depth;
    }

    // The same as a number: NaN outside the grid and where the tile carries nothing.
    double valueAt(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= _width || y >= _height)
            return std::numeric_limits<double>::quiet_NaN();
        return raw(x, y);
    }

    // The stored depth, NaN where the tile carries nothing; (x, y) must lie inside.
    double raw(int x, int y) const { return _depths[std::size_t(y) * std::size_t(_width) + std::size_t(x)]; }

    // One coordinate of a bilinear sample: the grid lines at and after the position (the same
    // line at the last one) and the weight of the second. Worked out once, it serves every
    // sample on that column or row.
    struct Axis {
        int lo = 0;
        int hi = 0;
        double t = 0;
        bool inside = false; // false outside [0, size − 1], for a non-number and for size ≤ 0
    };
    static Axis axis(double v, int size)
    {
        Axis a;
        // Written so that a non-number position fails every test.
        if (!(size > 0) || !(v >= 0) || !(v <= size - 1))
            return a;
        a.lo = int(v); // v ≥ 0: truncation is the floor
        a.hi = a.lo + 1 < size ? a.lo + 1 : size - 1;
        a.t = v - a.lo;
        a.inside = true;
        return a;
    }

    // The bilinear depth between the four grid points around (x, y), both inside; NaN when any
    // of the four carries nothing (a NaN corner makes the sum NaN whatever its weight).
    double bilinear(const Axis& x, const Axis& y) const
    {
        const double* upper = _depths.data() + std::size_t(y.lo) * std::size_t(_width);
        const double* lower = _depths.data() + std::size_t(y.hi) * std::size_t(_width);
        const double sx = 1 - x.t;
        return (upper[x.lo] * sx + upper[x.hi] * x.t) * (1 - y.t) + (lower[x.lo] * sx + lower[x.hi] * x.t) * y.t;
    }

    static double depthOf(int red, int green, int blue);

private:
    int _width = 0;
    int _height = 0;
    std::vector<double> _depths;
};
