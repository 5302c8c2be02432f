/*
 * Checks the PNG codec in both directions, with Qt's PNG support as an independent reference.
 * Small images built by the helpers go through Qt's writer into the codec's decoders, while images
 * the codec encodes are read back by the codec itself and in several tests by Qt as well. Failure
 * shows up as an empty optional, so the negative tests look for a missing value. Pixel values are
 * picked so that rounding, premultiplying or swapping bytes would change them. The tests share no
 * state and can run in any order.
 */
#include "core/data/services/tiles/conversion/png_codec.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Px = std::array<int, 4>;

// PNG bytes written by Qt's own PNG writer (libpng), independent of the codec under test.
QByteArray qtPng(const QImage& image, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT, not ASSERT: a fatal assertion returns void and would not compile in a function that
    // returns bytes.
    EXPECT_TRUE(image.save(&buffer, "PNG", quality));
    return bytes;
}

// A complete image in another format, used as input the decoders must refuse. The save is checked
// so that a Qt without JPEG support fails here instead of quietly handing over empty bytes.
QByteArray qtJpeg()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    return bytes;
}

// Widens the four bytes to int so they compare directly with a Px. The caller must keep x and y
// inside the image.
Px pixelOf(const RgbaImage& image, int x, int y)
{
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// One row of the decode table. The image must be at least two pixels wide, because the test reads
// x = 0 and x = 1.
struct DecodeCase {
    const char* name;
    QImage image;
    // Expected 8-bit RGBA of pixels (0,0) and (1,0).
    Px first;
    Px second;
};

QImage indexedWithTransparency()
{
    QImage image(2, 2, QImage::Format_Indexed8);
    image.setColorTable({qRgba(43, 0, 26, 255), qRgba(107, 2, 0, 128), qRgba(0, 0, 0, 0)});
    // On an indexed image setPixel takes a palette index, not a colour, so the colour table has to
    // be set first. Row by row the indices are 0, 1, 2, 2.
    image.setPixel(0, 0, 0);
    image.setPixel(1, 0, 1);
    image.setPixel(0, 1, 2);
    image.setPixel(1, 1, 2);
    return image;
}

// Sets the two pixels of the top row; the bottom row stays black.
QImage filled(QImage::Format format, QColor first, QColor second)
{
    QImage image(2, 2, format);
    image.fill(Qt::black);
    image.setPixelColor(0, 0, first);
    image.setPixelColor(1, 0, second);
    return image;
}

QImage grey16()
{
    QImage image(2, 1, QImage::Format_Grayscale16);
    reinterpret_cast<quint16*>(image.scanLine(0))[0] = 0x1234;
    // Tells truncation from rounding: the high byte of 0xff01 is 0xff, while scaling to 8 bits
    // gives 65281 / 257, about 254, which is 0xfe.
    reinterpret_cast<quint16*>(image.scanLine(0))[1] = 0xff01;
    return image;
}

QImage rgba64()
{
    QImage image(2, 1, QImage::Format_RGBA64);
    image.setPixel(0, 0, 0); // overwritten below
    auto* row = reinterpret_cast<QRgba64*>(image.scanLine(0));
    row[0] = QRgba64::fromRgba64(0x0102, 0x0304, 0x0506, 0xffff);
    // Alpha 0 over non-zero colour, so premultiplying at 16 bits would show as lost samples.
    row[1] = QRgba64::fromRgba64(0xfe00, 0x7f80, 0x0000, 0x0000);
    return image;
}

TEST(PngCodec, DecodesEveryUpstreamColourTypeToStraightRgba8)
{
    const std::vector<DecodeCase> cases = {
        {"indexed with tRNS", indexedWithTransparency(), {43, 0, 26, 255}, {107, 2, 0, 128}},
        {"grey 8",
         filled(QImage::Format_Grayscale8, QColor(77, 77, 77), QColor(200, 200, 200)),
         {77, 77, 77, 255},
         {200, 200, 200, 255}},
        {"grey 16 keeps the high byte", grey16(), {0x12, 0x12, 0x12, 255}, {0xff, 0xff, 0xff, 255}},
        {"rgb",
         filled(QImage::Format_RGB888, QColor(1, 134, 160), QColor(255, 0, 7)),
         {1, 134, 160, 255},
         {255, 0, 7, 255}},
        // Colour under alpha 0 must survive: value tiles carry data in those bytes.
        {"rgba not premultiplied",
         filled(QImage::Format_ARGB32, QColor(60, 0, 0, 1), QColor(12, 34, 56, 0)),
         {60, 0, 0, 1},
         {12, 34, 56, 0}},
        {"rgba 16", rgba64(), {0x01, 0x03, 0x05, 255}, {0xfe, 0x7f, 0x00, 0}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = PngCodec::decodeRgba8(qtPng(c.image));
        // Leaves the whole test on failure, because the lines below dereference the result; later
        // cases then do not run.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, c.image.width());
        EXPECT_EQ(decoded->height, c.image.height());
        EXPECT_EQ(pixelOf(*decoded, 0, 0), c.first);
        EXPECT_EQ(pixelOf(*decoded, 1, 0), c.second);
    }
}

TEST(PngCodec, DecodesSixteenBitSamplesInFull)
{
    const auto grey = PngCodec::decodeRgba16(qtPng(grey16()));
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->samples[0], 0x1234);
    // Grey expands to four samples a pixel: index 3 is the first pixel's alpha, filled in as fully
    // opaque, and index 4 starts the second pixel.
    EXPECT_EQ(grey->samples[3], 0xffff);
    EXPECT_EQ(grey->samples[4], 0xff01);

    const auto rgba = PngCodec::decodeRgba16(qtPng(rgba64()));
    ASSERT_TRUE(rgba.has_value());
    EXPECT_EQ((std::vector<std::uint16_t>(rgba->samples.begin(), rgba->samples.end())),
              (std::vector<std::uint16_t>{0x0102, 0x0304, 0x0506, 0xffff, 0xfe00, 0x7f80, 0, 0}));
}

TEST(PngCodec, IndexedDecodeGivesRawIndicesAndPaletteWithTrnsAlpha)
{
    const auto indexed = PngCodec::decodeIndexed(qtPng(indexedWithTransparency()));
    ASSERT_TRUE(indexed.has_value());
    // Must come before the lookups below, which read entries 0 to 2. A longer palette is accepted.
    ASSERT_GE(indexed->palette.size(), 3u);
    EXPECT_EQ(indexed->indices, (std::vector<std::uint8_t>{0, 1, 2, 2}));
    EXPECT_EQ(indexed->palette[0], (std::array<std::uint8_t, 4>{43, 0, 26, 255}));
    EXPECT_EQ(indexed->palette[1], (std::array<std::uint8_t, 4>{107, 2, 0, 128}));
    EXPECT_EQ(indexed->palette[2][3], 0);

    // A valid PNG without a palette is refused too, not converted to indices.
    EXPECT_FALSE(PngCodec::decodeIndexed(qtPng(filled(QImage::Format_RGB888, Qt::red, Qt::blue))).has_value());
}

TEST(PngCodec, UnpacksLowBitDepthIndices)
{
    // A 1-bit indexed image written by Qt (Format_Mono), 9 pixels wide so a row spans two bytes.
    QImage image(9, 2, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    image.setPixel(0, 0, 1);
    // Pixel 8 is the only one in the row's second byte; the other seven bits are padding and must
    // not come out as pixels.
    image.setPixel(8, 0, 1);
    image.setPixel(3, 1, 1);
    const auto indexed = PngCodec::decodeIndexed(qtPng(image));
    ASSERT_TRUE(indexed.has_value());
    std::vector<std::uint8_t> expected(18, 0);
    // One byte per pixel with no row padding, so pixel (3, 1) sits at 9 + 3 = 12. Counting the
    // padding bits would shift the second row.
    expected[0] = expected[8] = expected[9 + 3] = 1;
    EXPECT_EQ(indexed->indices, expected);
}

TEST(PngCodec, AnythingButAWholePngGivesNothing)
{
    const QByteArray valid = qtPng(filled(QImage::Format_ARGB32, QColor(1, 2, 3, 4), QColor(5, 6, 7, 8)));
    QByteArray badCrc = valid;
    // The signature (8), length (4), type (4) and IHDR data (13) fill offsets 0 to 28, so offset
    // 30 falls in the stored checksum at 29 to 32.
    badCrc[30] = char(badCrc[30] ^ 0x55); // inside IHDR or the first chunk's data
    QByteArray hugeHeader = valid;
    // IHDR width at offset 16: 100000 pixels, beyond the side limit.
    hugeHeader[16] = 0;
    // PNG integers are big-endian: 00 01 86 a0 is 65536 + 34464 = 100000.
    hugeHeader[17] = 0x01;
    hugeHeader[18] = char(0x86);
    hugeHeader[19] = char(0xa0);

    std::vector<std::pair<std::string, QByteArray>> inputs = {
        {"empty", QByteArray()},  {"html error page", QByteArray("<html><body>502 Bad Gateway</body></html>")},
        {"jpeg", qtJpeg()},       {"signature only", valid.left(8)},
        {"bad checksum", badCrc}, {"oversized header", hugeHeader},
    };
    // 20 cuts inside IHDR and 33 right after it. IEND takes the last 12 bytes, so size - 13 also
    // takes a byte from the chunk before it, and size - 1 loses just the final checksum byte.
    for (int cut : {20, 33, 45, int(valid.size()) / 2, int(valid.size()) - 13, int(valid.size()) - 1})
        inputs.push_back({"truncated at " + std::to_string(cut), valid.left(cut)});

    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PngCodec::decodeRgba8(bytes).has_value());
        EXPECT_FALSE(PngCodec::decodeRgba16(bytes).has_value());
        EXPECT_FALSE(PngCodec::decodeIndexed(bytes).has_value());
    }
    // The undamaged bytes still decode, so the refusals above are not due to the base image.
    EXPECT_TRUE(PngCodec::decodeRgba8(valid).has_value());
}

TEST(PngCodec, EncodedRgbaReadsBackExactlyInQtAndInTheCodec)
{
    RgbaImage image = RgbaImage::transparent(3, 2);
    const std::vector<Px> pixels = {{1, 134, 160, 255}, {12, 34, 56, 0}, {255, 255, 255, 1},
                                    {0, 0, 0, 0},       {9, 8, 7, 250},  {200, 100, 50, 255}};
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            image.pixels[i * 4 + c] = std::uint8_t(pixels[i][c]);

    for (int level : {0, 1, 6, 9}) {
        for (bool adaptive : {false, true}) {
            // Packs both settings into one number: level 6 with the adaptive filter shows as 61.
            SCOPED_TRACE(level * 10 + adaptive);
            const auto png = PngCodec::encodeRgba8(image, {level, adaptive});
            ASSERT_TRUE(png.has_value());
            const auto back = PngCodec::decodeRgba8(*png);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->pixels, image.pixels);

            // ARGB32 is not premultiplied; a premultiplied format would wipe the colour under
            // alpha 0 that is checked next.
            const QImage qt = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(qt.isNull());
            const QRgb hidden = qt.pixel(1, 0); // alpha 0 keeps its colour
            EXPECT_EQ((Px{qRed(hidden), qGreen(hidden), qBlue(hidden), qAlpha(hidden)}), pixels[1]);
        }
    }
    EXPECT_FALSE(PngCodec::encodeRgba8(RgbaImage{}).has_value());
    RgbaImage short_ = image;
    // Leaves 23 bytes where 3 x 2 pixels need 24; the encoder must refuse a buffer that does not
    // match the size.
    short_.pixels.pop_back();
    EXPECT_FALSE(PngCodec::encodeRgba8(short_).has_value());
}

TEST(PngCodec, EncodesSixteenBitAndIndexedImages)
{
    Gray16Image grey{2, 1, {0x0102, 0xfffe}};
    const auto greyPng = PngCodec::encodeGray16(grey);
    ASSERT_TRUE(greyPng.has_value());
    const QImage qtGrey = QImage::fromData(*greyPng, "PNG");
    // Guards the casts below: in another format the row bytes would not be 16-bit samples. A
    // failed read gives a null image and stops here too.
    ASSERT_EQ(qtGrey.format(), QImage::Format_Grayscale16);
    // The two bytes differ, so a byte-order mistake would read back as 0x0201.
    EXPECT_EQ(reinterpret_cast<const quint16*>(qtGrey.constScanLine(0))[0], 0x0102);
    EXPECT_EQ(reinterpret_cast<const quint16*>(qtGrey.constScanLine(0))[1], 0xfffe);

    Rgba16Image rgba{1, 1, {0x0102, 0x0304, 0x0506, 0x0708}};
    const auto rgbaPng = PngCodec::encodeRgba16(rgba);
    ASSERT_TRUE(rgbaPng.has_value());
    EXPECT_EQ(PngCodec::decodeRgba16(*rgbaPng)->samples, rgba.samples);

    IndexedImage indexed{3, 1, {2, 0, 1}, {{10, 20, 30, 255}, {0, 0, 0, 0}, {40, 50, 60, 128}}};
    const auto indexedPng = PngCodec::encodeIndexed(indexed);
    ASSERT_TRUE(indexedPng.has_value());
    // Colour type 3 is PNG's palette type, so the image was not expanded to RGBA on writing.
    EXPECT_EQ(PngCodec::readInfo(*indexedPng)->colorType, 3);
    const auto back = PngCodec::decodeIndexed(*indexedPng);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->indices, indexed.indices);
    EXPECT_EQ(back->palette, indexed.palette);
    const auto asRgba = PngCodec::decodeRgba8(*indexedPng);
    // The first index is 2, so the pixel must take the third palette entry, alpha included.
    EXPECT_EQ(pixelOf(*asRgba, 0, 0), (Px{40, 50, 60, 128}));

    IndexedImage outOfPalette = indexed;
    // With three palette entries the valid indices are 0 to 2, so 3 is the first one out of range.
    outOfPalette.indices[0] = 3;
    EXPECT_FALSE(PngCodec::encodeIndexed(outOfPalette).has_value());
}

} // namespace
