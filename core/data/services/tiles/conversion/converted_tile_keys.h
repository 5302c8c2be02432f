#pragma once

#include <QString>

class TileColorizer;
class TileDecoder;

// Cache keys of converted tiles. Each kind has its own prefix, so decoded, recoloured and
// flattened tiles never collide; each carries its converter's version, so a new converter
// makes the tiles of the old one unreachable.
namespace ConvertedTileKeys {

// "transcode://<id>/v<version>::<url>"
QString transcode(const TileDecoder& decoder, const QString& upstreamUrl);
// "colorize://<id>/v<version>/<maskMin>/<maskMax>::<url>", numbers in shortest round-trip form
// with ".0" on whole numbers.
QString colorize(const TileColorizer& colorizer, double maskMin, double maskMax, const QString& upstreamUrl);
// "terrain-dem://v1::<url>"
QString terrainDem(const QString& upstreamUrl);

} // namespace ConvertedTileKeys
