#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// An 8-bit RGBA image, rows top to bottom, 4 bytes per pixel, straight (never premultiplied)
// alpha. Holds exactly width × height × 4 bytes.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // A fully transparent (0, 0, 0, 0) image.
    static RgbaImage transparent(int width, int height);

    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
    std::uint8_t* pixel(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * 4; }
};

// A 16-bit RGBA image in host byte order, 4 samples per pixel, straight alpha.
struct Rgba16Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;
};

// A 16-bit single-channel image in host byte order (elevation and value rasters).
struct Gray16Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;
};

// An indexed image as stored: one palette index per pixel (bit depths below 8 unpacked) and
// the palette with the alpha of the tRNS chunk folded in (255 where tRNS gives none).
// Every index is smaller than palette.size().
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 4>> palette; // r, g, b, a
};

// What the PNG header says.
struct PngInfo {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0; // 0 grey, 2 RGB, 3 indexed, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
};

// Settings of the encoder. The defaults come from the conversion benchmark: level 1 without
// row filters is the fastest and, on ramp-coloured tiles, not larger than the adaptive filter
// at the same level (see bench/conversion). Level 1 is written by ISA-L's igzip (about zlib's
// level 1 in size, well ahead of any libdeflate level in speed), 0 and 2..12 by libdeflate.
struct PngEncodeOptions {
    static constexpr int kMaxLevel = 12;
    int compressionLevel = 1;    // 0 stores, 1 fastest, 12 smallest
    bool adaptiveFilter = false; // false: filter "none" on every row
};

// The one PNG adapter of the tile pipeline: common tiles are read directly (libdeflate inflates), the rest by libspng;
// igzip or libdeflate compress what it writes. Every entry point is a
// pure function of its input, safe on any thread, and answers std::nullopt for anything that is not a complete, valid
// PNG within the size limits (a JPEG, an HTML error page, truncated bytes, a bad checksum) instead of failing in any
// other way.
class PngCodec {
public:
    // Largest accepted side and pixel count; tiles are 256 or 512 pixels wide, so this leaves
    // room for large rasters while bounding what a hostile header can make us allocate.
    static constexpr int kMaxSide = 8192;
    static constexpr std::size_t kMaxPixels = std::size_t(4096) * 4096;

    static bool looksLikePng(const QByteArray& bytes);
    static std::optional<PngInfo> readInfo(const QByteArray& bytes);

    // Any PNG (grey, grey+alpha, RGB, RGBA, indexed with or without tRNS, 1 to 16 bits) as
    // 8-bit RGBA; tRNS becomes alpha; 16-bit samples keep their high byte; no gamma applied.
    static std::optional<RgbaImage> decodeRgba8(const QByteArray& bytes);
    // Any PNG as 16-bit RGBA (8-bit samples scaled by 257).
    static std::optional<Rgba16Image> decodeRgba16(const QByteArray& bytes);
    // An indexed PNG (colour type 3) as raw indices and palette; nullopt for any other type or
    // when an index is outside the palette.
    static std::optional<IndexedImage> decodeIndexed(const QByteArray& bytes);

    static std::optional<QByteArray> encodeRgba8(const RgbaImage& image, PngEncodeOptions options = {});
    // 8-bit RGB; drops alpha (the caller checks it is all 255).
    static std::optional<QByteArray> encodeRgb8(const RgbaImage& image, PngEncodeOptions options = {});
    static std::optional<QByteArray> encodeRgba16(const Rgba16Image& image, PngEncodeOptions options = {});
    static std::optional<QByteArray> encodeGray16(const Gray16Image& image, PngEncodeOptions options = {});
    // The same RGBA pixels, written as an indexed PNG (with tRNS) when the image has at most 256
    // distinct colours, else as RGBA. Converted tiles mostly qualify, and an indexed PNG is
    // several times faster to write and smaller.
    static std::optional<QByteArray> encodeRgba8Compact(const RgbaImage& image, PngEncodeOptions options = {});
    // Palette of 1 to 256 entries; writes tRNS when an entry is not opaque.
    static std::optional<QByteArray> encodeIndexed(const IndexedImage& image, PngEncodeOptions options = {});
};
