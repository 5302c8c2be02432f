#pragma once

#include "core/data/services/tiles/conversion/png_codec.h"

#include <QByteArray>

#include <optional>

// Flattens an elevation tile in the red-green-blue encoding (height = -10000 + 0.1 × (R × 65536
// + G × 256 + B) metres) at sea level, so the 3D terrain shows land relief over a flat sea.
class TerrainDemTileService {
public:
    // The value that decodes to exactly 0 m: R = 1, G = 134, B = 160.
    static constexpr int kSeaLevelValue = 100000;
    // Version of the flattening, part of the cache key of flattened tiles.
    static constexpr int kVersion = 1;

    // Every non-transparent pixel below sea level becomes (1, 134, 160) with its alpha kept.
    // A tile with nothing to flatten comes back as the same bytes; a changed one is written as
    // 8-bit RGBA. Nothing when the bytes are not a decodable PNG.
    static std::optional<QByteArray> renderTile(const QByteArray& pngBytes);
    // The pixel work alone, in place; true when a pixel changed.
    static bool flattenPixels(RgbaImage& image);
};
