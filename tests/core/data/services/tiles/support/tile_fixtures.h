#pragma once

#include "core/data/services/tiles/conversion/png_codec.h"

#include <QBuffer>
#include <QImage>

#include <zlib.h>

#include <array>
#include <optional>
#include <vector>

// Small PNG fixtures for the converter tests, written by Qt's PNG writer (independent of the
// codec under test), and a reader for the converters' output.
namespace TileFixtures {

// `bytes` compressed with zlib's `windowBits`: 31 gzip, 15 zlib ("deflate"), -15 bare deflate.
inline QByteArray compressed(const QByteArray& bytes, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

using Rgba = std::array<int, 4>;

// A 1-row PNG with these pixels: straight-alpha RGBA, or 3-channel RGB (alpha dropped).
inline QByteArray pixelRow(const std::vector<Rgba>& pixels, QImage::Format format)
{
    QImage image(int(pixels.size()), 1, format);
    for (int x = 0; x < int(pixels.size()); ++x) {
        const Rgba& p = pixels[std::size_t(x)];
        image.setPixel(x, 0, qRgba(p[0], p[1], p[2], p[3]));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray rgbaRow(const std::vector<Rgba>& pixels)
{
    return pixelRow(pixels, QImage::Format_ARGB32);
}
inline QByteArray rgbRow(const std::vector<Rgba>& pixels)
{
    return pixelRow(pixels, QImage::Format_RGB888);
}

// A 4×4 indexed tile with tRNS: pixel i has palette entry i % palette size.
inline QByteArray indexedTile(const std::vector<Rgba>& palette)
{
    QImage image(4, 4, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const Rgba& p : palette)
        table << qRgba(p[0], p[1], p[2], p[3]);
    image.setColorTable(table);
    for (int i = 0; i < 16; ++i)
        image.setPixel(i % 4, i / 4, uint(i % palette.size()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline std::vector<Rgba> pixelsOf(const QByteArray& png)
{
    std::vector<Rgba> out;
    const std::optional<RgbaImage> image = PngCodec::decodeRgba8(png);
    if (!image)
        return out;
    for (std::size_t i = 0; i < image->pixelCount(); ++i) {
        const std::uint8_t* p = image->pixels.data() + i * 4;
        out.push_back({p[0], p[1], p[2], p[3]});
    }
    return out;
}

} // namespace TileFixtures
