// The PNG writer against libspng's own encoder (zlib), which wrote the tiles before: the same
// images must decode to the same pixels, and at the default settings the formats the converted
// tiles use must stay within a tenth of the size the previous writer gave.
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include <spng.h>
#include <zlib.h>

#include <QImage>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// libspng's writer at zlib `level`, filter "none" or its adaptive choice (or the filters of
// `filterChoice`, SPNG_FILTER_CHOICE_* flags, when given); nullopt on failure.
std::optional<QByteArray> spngEncode(int width, int height, int depth, int colorType, const void* data,
                                     std::size_t size, PngEncodeOptions options, const IndexedImage* palette = nullptr,
                                     int filterChoice = 0)
{
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_ctx* c = ctx.get();
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(width);
    ihdr.height = std::uint32_t(height);
    ihdr.bit_depth = std::uint8_t(depth);
    ihdr.color_type = std::uint8_t(colorType);
    spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, std::min(options.compressionLevel, 9));
    spng_set_option(c, SPNG_FILTER_CHOICE,
                    filterChoice != 0        ? filterChoice
                    : options.adaptiveFilter ? SPNG_FILTER_CHOICE_ALL
                                             : SPNG_FILTER_CHOICE_NONE);
    spng_set_ihdr(c, &ihdr);
    if (palette) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = std::uint32_t(palette->palette.size());
        for (std::size_t i = 0; i < palette->palette.size(); ++i) {
            plte.entries[i] = {palette->palette[i][0], palette->palette[i][1], palette->palette[i][2], 0};
            trns.type3_alpha[i] = palette->palette[i][3];
        }
        trns.n_type3_entries = plte.n_entries;
        spng_set_plte(c, &plte);
        spng_set_trns(c, &trns);
    }
    if (spng_encode_image(c, data, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    std::size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(c, &length, &error);
    if (!buffer)
        return std::nullopt;
    QByteArray png(static_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    return png;
}

// A smooth ocean field in [0, 1] with a dry corner (value -1), like a real data tile.
double field(int x, int y)
{
    if (x + y / 2 < 30)
        return -1;
    return 0.5 + 0.3 * std::sin(x / 23.0) * std::cos(y / 31.0) + 0.15 * std::sin((x + 2 * y) / 11.0);
}

RgbaImage valueTile(int side)
{
    RgbaImage image = RgbaImage::transparent(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double f = field(x, y);
            const auto code = std::uint16_t(std::lround(std::max(f, 0.0) * 65535));
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(code >> 8);
            p[1] = std::uint8_t(code);
            p[2] = std::uint8_t(x ^ y); // noise in a channel the colorizers ignore
            p[3] = f < 0 ? 0 : 255;
        }
    }
    return image;
}

void appendU32(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// The same PNG with its one IDAT cut into `parts` consecutive chunks.
QByteArray splitIdat(const QByteArray& png, int parts)
{
    const qsizetype at = png.indexOf("IDAT") - 4;
    const qsizetype length = quint8(png[at]) << 24 | quint8(png[at + 1]) << 16 | quint8(png[at + 2]) << 8
                             | quint8(png[at + 3]);
    const QByteArray data = png.mid(at + 8, length);
    QByteArray out = png.left(at);
    for (int i = 0; i < parts; ++i) {
        const QByteArray chunk = "IDAT" + data.mid(length * i / parts, length * (i + 1) / parts - length * i / parts);
        appendU32(out, quint32(chunk.size() - 4));
        out.append(chunk);
        appendU32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()))));
    }
    return out + png.mid(at + 12 + length);
}

// The filter byte of every row of a PNG with one IDAT chunk and `rowBytes` bytes a row.
std::vector<std::uint8_t> filterBytes(const QByteArray& png, int rowBytes)
{
    const qsizetype at = png.indexOf("IDAT") - 4;
    const qsizetype length = quint8(png[at]) << 24 | quint8(png[at + 1]) << 16 | quint8(png[at + 2]) << 8
                             | quint8(png[at + 3]);
    std::vector<std::uint8_t> raw(std::size_t(png.size()) * 64);
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(png.constData() + at + 8), uLong(length)) != Z_OK)
        return {};
    std::vector<std::uint8_t> types;
    for (std::size_t y = 0; y * std::size_t(rowBytes + 1) < size; ++y)
        types.push_back(raw[y * std::size_t(rowBytes + 1)]);
    return types;
}

// Qt's reader (libpng) as straight RGBA bytes.
std::vector<std::uint8_t> qtPixels(const QByteArray& png)
{
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
    return pixels;
}

struct Case {
    std::string name;
    bool writtenByConverters;
    std::function<std::optional<QByteArray>(PngEncodeOptions)> ours;
    std::function<std::optional<QByteArray>(PngEncodeOptions)> before;
};

TEST(PngWriterParity, DecodesToTheSamePixelsAsTheZlibWriterAtAboutTheSameSize)
{
    const RgbaImage value = valueTile(256);
    const auto& colorizer = dynamic_cast<const Uint16TileColorizer&>(*kTileColorizers.find(u"sst_uint16"));
    const RgbaImage coloured = *colorizer.colorizePixels(value, 50, 80);
    // An indexed tile as the colorizers write it when a tile has few colours: 200 steps of the
    // field and a transparent entry for the dry corner (tRNS).
    IndexedImage indexed{256, 256, {}, {}};
    for (int i = 0; i < 200; ++i)
        indexed.palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 255});
    indexed.palette.push_back({0, 0, 0, 0});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            indexed.indices.push_back(std::uint8_t(field(x, y) < 0 ? 200 : std::lround(field(x, y) * 199)));
    Gray16Image grey{256, 256, {}};
    Rgba16Image rgba16{256, 256, {}};
    for (std::size_t i = 0; i < value.pixelCount(); ++i) {
        const std::uint8_t* p = value.pixels.data() + i * 4;
        grey.samples.push_back(std::uint16_t(p[0] << 8 | p[1]));
        for (int c = 0; c < 4; ++c)
            rgba16.samples.push_back(std::uint16_t(p[c] * 257 + (c == 1 ? p[2] : 0)));
    }
    RgbaImage opaque = coloured;
    for (std::size_t i = 0; i < opaque.pixelCount(); ++i)
        opaque.pixels[i * 4 + 3] = 255;
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < opaque.pixelCount(); ++i)
        rgb.insert(rgb.end(), opaque.pixels.begin() + std::ptrdiff_t(i * 4),
                   opaque.pixels.begin() + std::ptrdiff_t(i * 4 + 3));

    const std::vector<Case> cases = {
        {"indexed with tRNS", true, [&](PngEncodeOptions o) { return PngCodec::encodeIndexed(indexed, o); },
         [&](PngEncodeOptions o) {
             return spngEncode(256, 256, 8, SPNG_COLOR_TYPE_INDEXED, indexed.indices.data(), indexed.indices.size(), o,
                               &indexed);
         }},
        {"rgba8", true, [&](PngEncodeOptions o) { return PngCodec::encodeRgba8(coloured, o); },
         [&](PngEncodeOptions o) {
             return spngEncode(256, 256, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, coloured.pixels.data(),
                               coloured.pixels.size(), o);
         }},
        {"rgba8 values", true, [&](PngEncodeOptions o) { return PngCodec::encodeRgba8(value, o); },
         [&](PngEncodeOptions o) {
             return spngEncode(256, 256, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, value.pixels.data(), value.pixels.size(),
                               o);
         }},
        {"rgb8", false, [&](PngEncodeOptions o) { return PngCodec::encodeRgb8(opaque, o); },
         [&](PngEncodeOptions o) {
             return spngEncode(256, 256, 8, SPNG_COLOR_TYPE_TRUECOLOR, rgb.data(), rgb.size(), o);
         }},
        {"grey16", false, [&](PngEncodeOptions o) { return PngCodec::encodeGray16(grey, o); },
         [&](PngEncodeOptions o) {
             return spngEncode(256, 256, 16, SPNG_COLOR_TYPE_GRAYSCALE, grey.samples.data(), grey.samples.size() * 2,
                               o);
         }},
        {"rgba16", false, [&](PngEncodeOptions o) { return PngCodec::encodeRgba16(rgba16, o); },
         [&](PngEncodeOptions o) {
             return spngEncode(256, 256, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, rgba16.samples.data(),
                               rgba16.samples.size() * 2, o);
         }},
    };
    for (const Case& c : cases) {
        for (const PngEncodeOptions options : {PngEncodeOptions{}, PngEncodeOptions{1, true}, PngEncodeOptions{6, true},
                                               PngEncodeOptions{0, false}, PngEncodeOptions{9, false}}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(options.compressionLevel)
                         + (options.adaptiveFilter ? " adaptive" : " none"));
            const std::optional<QByteArray> ours = c.ours(options), before = c.before(options);
            ASSERT_TRUE(ours.has_value());
            ASSERT_TRUE(before.has_value());
            EXPECT_EQ(PngCodec::readInfo(*ours)->colorType, PngCodec::readInfo(*before)->colorType);
            EXPECT_EQ(PngCodec::readInfo(*ours)->bitDepth, PngCodec::readInfo(*before)->bitDepth);
            // 16-bit read in full, everything else as 8-bit RGBA; indexed also as indices and palette.
            EXPECT_EQ(PngCodec::decodeRgba16(*ours)->samples, PngCodec::decodeRgba16(*before)->samples);
            EXPECT_EQ(PngCodec::decodeRgba8(*ours)->pixels, PngCodec::decodeRgba8(*before)->pixels);
            if (c.name.starts_with("indexed")) {
                EXPECT_EQ(PngCodec::decodeIndexed(*ours)->indices, indexed.indices);
                EXPECT_EQ(PngCodec::decodeIndexed(*ours)->palette, indexed.palette);
            }
            // Converted tiles are written indexed or RGBA: their size stays close to before.
            if (c.writtenByConverters && options.compressionLevel == PngEncodeOptions{}.compressionLevel
                && options.adaptiveFilter == PngEncodeOptions{}.adaptiveFilter) {
                EXPECT_LE(double(ours->size()), 1.1 * double(before->size())) << before->size();
                EXPECT_GE(double(ours->size()), 0.9 * double(before->size())) << before->size();
            }
        }
    }
}

TEST(PngWriterParity, ChunksCarryValidChecksumsAndTheTransparencyOfThePalette)
{
    // A palette whose last translucent entry is not the last entry: tRNS stops there.
    IndexedImage image{4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, {{1, 2, 3, 0}, {4, 5, 6, 100}, {7, 8, 9, 255}, {9, 9, 9, 255}}};
    const QByteArray png = *PngCodec::encodeIndexed(image);
    EXPECT_EQ(png.indexOf("tRNS") - png.indexOf("PLTE"), 4 * 3 + 12); // right after PLTE
    EXPECT_EQ(quint8(png[png.indexOf("tRNS") - 1]), 2);               // two alpha entries
    // libspng checks every chunk's CRC while decoding; a flipped byte must be caught.
    ASSERT_TRUE(PngCodec::decodeIndexed(png).has_value());
    EXPECT_EQ(PngCodec::decodeIndexed(png)->palette, image.palette);
    const auto damaged = [&](const char* chunk) {
        QByteArray bytes = png;
        const qsizetype at = bytes.indexOf(chunk) + 4; // first data byte
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    for (const char* chunk : {"IHDR", "PLTE", "IDAT"}) {
        EXPECT_FALSE(PngCodec::decodeRgba8(damaged(chunk)).has_value()) << chunk;
        EXPECT_FALSE(PngCodec::decodeIndexed(damaged(chunk)).has_value()) << chunk;
    }
    // A damaged ancillary chunk is dropped (libspng's rule), never read with its bad bytes.
    const std::optional<IndexedImage> withoutTrns = PngCodec::decodeIndexed(damaged("tRNS"));
    ASSERT_TRUE(withoutTrns.has_value());
    EXPECT_EQ(withoutTrns->palette[0][3], 255);
    // Opaque palettes write no tRNS at all.
    image.palette = {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {9, 9, 9, 255}};
    EXPECT_EQ(PngCodec::encodeIndexed(image)->indexOf("tRNS"), -1);
}

TEST(PngWriterParity, ReadsWhatItWritesAsQtReadsIt)
{
    // Adaptive filters at a high level use every filter type on these images; each is also read
    // with its image data spread over several chunks, and Qt's reader (libpng) is the judge.
    const RgbaImage value = valueTile(97); // odd width: rows do not fill whole words
    RgbaImage opaque = value;
    for (std::size_t i = 0; i < opaque.pixelCount(); ++i)
        opaque.pixels[i * 4 + 3] = 255;
    IndexedImage indexed{97, 97, {}, {{9, 8, 7, 0}, {1, 2, 3, 128}, {200, 100, 50, 255}}};
    for (std::size_t i = 0; i < value.pixelCount(); ++i)
        indexed.indices.push_back(std::uint8_t(value.pixels[i * 4] % 3));
    std::vector<std::pair<std::string, QByteArray>> pngs;
    for (const PngEncodeOptions options : {PngEncodeOptions{}, PngEncodeOptions{9, true}}) {
        const std::string suffix = options.adaptiveFilter ? " adaptive" : "";
        pngs.emplace_back("rgba8" + suffix, *PngCodec::encodeRgba8(value, options));
        pngs.emplace_back("rgb8" + suffix, *PngCodec::encodeRgb8(opaque, options));
        pngs.emplace_back("indexed" + suffix, *PngCodec::encodeIndexed(indexed, options));
    }
    for (const auto& [name, png] : pngs) {
        for (int parts : {1, 3}) {
            SCOPED_TRACE(name + " in " + std::to_string(parts) + " IDAT chunks");
            const QByteArray bytes = parts == 1 ? png : splitIdat(png, parts);
            const std::optional<RgbaImage> ours = PngCodec::decodeRgba8(bytes);
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(ours->pixels, qtPixels(bytes));
            if (name.starts_with("indexed")) {
                EXPECT_EQ(PngCodec::decodeIndexed(bytes)->indices, indexed.indices);
                EXPECT_EQ(PngCodec::decodeIndexed(bytes)->palette, indexed.palette);
            }
            // Cut short anywhere in the image data: nothing, never a partial image.
            EXPECT_FALSE(PngCodec::decodeRgba8(bytes.left(bytes.indexOf("IDAT") + 40) + bytes.right(12)).has_value());
        }
    }
}

TEST(PngWriterParity, ReadsEveryRowFilterOfEveryDirectlyReadFormatExactly)
{
    // Pixels that copy their left, upper or upper-left neighbour or are random, so that the Paeth
    // predictor takes each of its three answers, with ties; odd width: no whole words per row.
    const int width = 61, height = 23;
    std::uint32_t seed = 7;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    RgbaImage rgba = RgbaImage::transparent(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgba.pixel(x, y);
            const std::uint32_t pick = next() % 4;
            const std::uint8_t* from = pick == 0 && x > 0            ? rgba.pixel(x - 1, y)
                                       : pick == 1 && y > 0          ? rgba.pixel(x, y - 1)
                                       : pick == 2 && x > 0 && y > 0 ? rgba.pixel(x - 1, y - 1)
                                                                     : nullptr;
            for (int c = 0; c < 4; ++c)
                p[c] = from ? std::uint8_t(from[c] + next() % 3 - 1) : std::uint8_t(next());
        }
    }
    std::vector<std::uint8_t> rgb;
    IndexedImage indexed{width, height, {}, {}};
    for (int i = 0; i < 256; ++i)
        indexed.palette.push_back({std::uint8_t(i), std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i | 1)});
    for (std::size_t i = 0; i < rgba.pixelCount(); ++i) {
        rgb.insert(rgb.end(), rgba.pixels.begin() + std::ptrdiff_t(i * 4),
                   rgba.pixels.begin() + std::ptrdiff_t(i * 4 + 3));
        indexed.indices.push_back(rgba.pixels[i * 4]);
    }
    RgbaImage opaque = rgba, expandedIndexed = rgba;
    for (std::size_t i = 0; i < rgba.pixelCount(); ++i) {
        opaque.pixels[i * 4 + 3] = 255;
        std::memcpy(&expandedIndexed.pixels[i * 4], indexed.palette[indexed.indices[i]].data(), 4);
    }
    struct Format {
        std::string name;
        int colorType;
        int channels;
        const void* data;
        std::size_t size;
        const IndexedImage* palette;
        const RgbaImage& expected;
    };
    const std::vector<Format> formats = {
        {"rgba8", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, rgba.pixels.data(), rgba.pixels.size(), nullptr, rgba},
        {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 3, rgb.data(), rgb.size(), nullptr, opaque},
        {"indexed", SPNG_COLOR_TYPE_INDEXED, 1, indexed.indices.data(), indexed.indices.size(), &indexed,
         expandedIndexed},
    };
    const std::pair<const char*, int> filters[] = {
        {"none", SPNG_FILTER_CHOICE_NONE},   {"sub", SPNG_FILTER_CHOICE_SUB},     {"up", SPNG_FILTER_CHOICE_UP},
        {"average", SPNG_FILTER_CHOICE_AVG}, {"paeth", SPNG_FILTER_CHOICE_PAETH}, {"all", SPNG_FILTER_CHOICE_ALL}};
    for (const Format& f : formats) {
        for (const auto& [filterName, choice] : filters) {
            SCOPED_TRACE(f.name + " filter " + filterName);
            const std::optional<QByteArray> png = spngEncode(width, height, 8, f.colorType, f.data, f.size, {6, false},
                                                             f.palette, choice);
            ASSERT_TRUE(png.has_value());
            // Every row after the first carries the filter asked for (the first has no row above).
            const std::vector<std::uint8_t> rows = filterBytes(*png, width * f.channels);
            ASSERT_EQ(rows.size(), std::size_t(height));
            for (std::size_t y = 1; y < rows.size() && choice != SPNG_FILTER_CHOICE_ALL; ++y)
                EXPECT_EQ(rows[y], std::countr_zero(unsigned(choice)) - 3) << "row " << y;
            const std::optional<RgbaImage> ours = PngCodec::decodeRgba8(*png);
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(ours->pixels, f.expected.pixels);
            EXPECT_EQ(ours->pixels, qtPixels(*png));
            if (f.palette) {
                EXPECT_EQ(PngCodec::decodeIndexed(*png)->indices, indexed.indices);
            }
        }
    }
}

} // namespace
