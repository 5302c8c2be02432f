/*
 * Converts a decoded RGBA tile into one depth per pixel, stored row by row.
 */
#include "core/data/services/tiles/productivity/depth_grid.h"

#include <limits>

double DepthGrid::depthOf(int red, int green, int blue)
{
    // For (2, 113, 0) the sum is 160000, so the height is 6000 and the depth 0.
    const double height = -10000.0 + 0.1 * (double(red) * 65536.0 + double(green) * 256.0 + double(blue));
    return 6000.0 - height;
}

DepthGrid::DepthGrid(const RgbaImage& image)
{
    // A refused image leaves the grid 0 × 0, where at() finds nothing.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != image.pixelCount() * 4)
        return;
    _width = image.width;
    _height = image.height;
    _depths.resize(image.pixelCount());
    const std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < _depths.size(); ++i, p += 4)
        _depths[i] = p[3] == 0 ? std::numeric_limits<double>::quiet_NaN() : depthOf(p[0], p[1], p[2]);
}
