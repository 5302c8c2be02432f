#pragma once

#include "core/data/services/tiles/conversion/png_codec.h"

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

    // The stored depth, NaN where the tile carries nothing; (x, y) must lie inside.
    double raw(int x, int y) const { return _depths[std::size_t(y) * std::size_t(_width) + std::size_t(x)]; }

    static double depthOf(int red, int green, int blue);

private:
    int _width = 0;
    int _height = 0;
    std::vector<double> _depths;
};
