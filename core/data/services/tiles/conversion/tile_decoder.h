#pragma once

#include "core/data/services/tiles/conversion/color_ramp.h"
#include "core/data/services/tiles/conversion/encoding_domain.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/tile_colorizer.h"
#include "core/data/services/tiles/conversion/tile_palettes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Inverts the palette of a rendered data tile: maps each pixel colour back to its data value,
// then either transcodes the tile into a 16-bit value tile (high byte in red, low byte in
// green) or recolours it so that the mask range spans the whole palette.
//
// A pixel has a value only at alpha 250 or more. Its colour is looked up exactly first; a colour
// outside the palette takes the value of its 5-bit-per-channel cell, which holds the palette
// entry nearest to the cell's centre when that is within a distance of 8.
class TileDecoder final : public TileColorizer {
public:
    static constexpr int kVersion = 15;

    static TileDecoder fromColorMap(QString id, std::span<const PaletteEntry> palette, double encodingMin,
                                    double encodingMax,
                                    EncodingDomain::Function toEncodingDomain = EncodingDomain::identity,
                                    EncodingDomain::Function fromEncodingDomain = EncodingDomain::identity);

    QString id() const override { return _id; }
    int version() const override { return kVersion; }
    bool saturatedOutOfRange() const override { return false; }
    double encodingMin() const { return _encodingMin; }
    double encodingMax() const { return _encodingMax; }
    EncodingDomain::Function toEncodingDomain() const { return _toEncodingDomain; }
    EncodingDomain::Function fromEncodingDomain() const { return _fromEncodingDomain; }
    // Palette stops in the encoding domain, sorted ascending.
    const std::vector<ColorStop>& stops() const { return _stops; }

    // The value tile as PNG, or nothing when the input is not a decodable PNG.
    std::optional<QByteArray> transcode(const QByteArray& pngBytes) const;
    std::optional<QByteArray> colorize(const QByteArray& pngBytes, double maskMin, double maskMax) const override;

    // The data value of a pixel of a transcoded tile; nothing at alpha 0 or for a value that
    // is not finite.
    std::optional<double> decodePointValue(int r, int g, int alpha) const;

    // The raw data value a source pixel stands for, or nothing.
    std::optional<double> lookupValue(int r, int g, int b, int alpha) const;

    // The pixel work of transcode and colorize on decoded images (no PNG work). The output
    // has at most one colour per palette entry plus transparent, so it is an indexed image.
    // colorizePixels gives nothing when the mask range cannot be used.
    std::optional<IndexedImage> transcodePixels(const RgbaImage& source) const;
    std::optional<IndexedImage> transcodePixels(const IndexedImage& source) const;
    std::optional<IndexedImage> colorizePixels(const RgbaImage& source, double maskMin, double maskMax) const;
    std::optional<IndexedImage> colorizePixels(const IndexedImage& source, double maskMin, double maskMax) const;

private:
    // A palette entry index, or kNoEntry.
    static constexpr std::int16_t kNoEntry = -1;
    std::int16_t entryOf(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const;
    std::int16_t exactEntry(std::uint32_t packed) const;

    using Rgba = std::array<std::uint8_t, 4>;
    // The output colour of palette entry i for one conversion, or nothing (transparent).
    std::optional<Rgba> transcodedColor(std::size_t entry) const;
    std::optional<Rgba> colorizedColor(std::size_t entry, double maskMin, double maskMax, double lo, double hi) const;
    bool maskUsable(double maskMin, double maskMax, double& lo, double& hi) const;

    template <typename Source, typename OutputOf>
    IndexedImage mapPixels(const Source& source, OutputOf&& outputOf) const;
    // Decodes (raw indices for an indexed PNG), converts and encodes.
    template <typename Kernel>
    std::optional<QByteArray> convert(const QByteArray& pngBytes, Kernel&& kernel) const;

    QString _id;
    double _encodingMin = 0;
    double _encodingMax = 0;
    EncodingDomain::Function _toEncodingDomain = EncodingDomain::identity;
    EncodingDomain::Function _fromEncodingDomain = EncodingDomain::identity;
    std::vector<double> _values; // raw value per palette entry, palette order
    std::vector<ColorStop> _stops;
    // Open-addressing table of exact palette colours: packed colour + 1 (0 = empty) and entry.
    std::vector<std::uint32_t> _exactKeys;
    std::vector<std::int16_t> _exactEntries;
    // Entry of each 5-bit cell, kNoEntry when no palette colour is near its centre.
    std::vector<std::int16_t> _coarseEntries;
};
