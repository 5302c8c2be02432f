#pragma once

// The Web Mercator grid of the map's tiles: at zoom z the world is 2^z × 2^z tiles, x growing
// east from 180° W and y growing south from the latitude limit (about 85.05°).
namespace WebMercator {

// Ground size of one pixel of a 256-pixel tile at zoom 0 on the equator, in metres.
inline constexpr double kMetresPerPixelZoom0 = 156543.03392;

// Fractional tile column of a longitude at zoom z.
double tileX(double longitude, int z);
// Fractional tile row of a latitude at zoom z. Not clamped: beyond the latitude limit the row
// lies outside the grid; ±90° give infinities.
double tileY(double latitude, int z);
// Latitude in degrees of a fractional tile row at zoom z.
double latitudeOfTileY(double y, int z);
// Ground size in metres of one pixel of a 256-pixel tile at `latitude` and zoom z.
double metresPerPixel(double latitude, int z);

} // namespace WebMercator
