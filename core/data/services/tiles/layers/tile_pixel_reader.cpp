/*
 * Turns a geographic point into a tile and a pixel within it, fills that tile's URL, and reads the
 * pixel's colour from the downloaded PNG. The address comes first: its column, row and zoom fill
 * the template, and its pixel offsets go to the read along with the finished URL. The read then
 * waits twice without blocking its thread, once for the download and once for the decode on the
 * reader's own pool.
 */
#include "core/data/services/tiles/layers/tile_pixel_reader.h"

#include "core/data/net/http_client.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/utils/geo/web_mercator.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <numbers>

#include <qcoro/qcorofuture.h>

std::optional<TilePixelAddress> TilePixelAddress::at(GeoPoint point, int z)
{
    const double xw = WebMercator::tileX(point.lon, z);
    const double yw = WebMercator::tileY(point.lat, z);
    // Beyond about 1e15 tiles the grid has no meaning; such inputs are garbage, not a place.
    if (!std::isfinite(xw) || !std::isfinite(yw) || std::fabs(xw) > 1e15 || std::fabs(yw) > 1e15)
        return std::nullopt;
    const double column = std::floor(xw);
    const double row = std::floor(yw);
    TilePixelAddress out;
    out.z = z;
    out.column = static_cast<qint64>(column);
    out.row = static_cast<qint64>(row);
    // The fraction left after the tile number, times 256, is the pixel: x = 3.25 gives column 3,
    // pixel 64. Flooring keeps the offset from going negative off the grid: y = -0.25 gives row
    // -1, pixel 192, where truncation would give row 0 and a negative pixel.
    out.pixelX = static_cast<int>(std::floor((xw - column) * 256));
    out.pixelY = static_cast<int>(std::floor((yw - row) * 256));
    return out;
}

QString TilePixelAddress::fill(const QString& urlTemplate) const
{
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(z));
    url.replace(QLatin1String("{x}"), QString::number(column));
    url.replace(QLatin1String("{y}"), QString::number(row));
    return url;
}

TilePixelReader::TilePixelReader()
{
    _pool.setMaxThreadCount(2);
    _pool.setExpiryTimeout(2000);
}

TilePixelReader::~TilePixelReader()
{
    _pool.waitForDone();
}

std::optional<TilePixelReader::Rgba> TilePixelReader::pixelOf(const QByteArray& png, int pixelX, int pixelY)
{
    const std::optional<RgbaImage> image = PngCodec::decodeRgba8(png);
    if (!image)
        return std::nullopt;
    if (pixelX < 0 || pixelX >= image->width || pixelY < 0 || pixelY >= image->height)
        return std::nullopt;
    const std::uint8_t* p = image->pixel(pixelX, pixelY);
    return Rgba{p[0], p[1], p[2], p[3]};
}

QCoro::Task<ReadoutOutcome<TilePixelReader::Rgba>> TilePixelReader::read(QString url, int pixelX, int pixelY)
{
    // A Failure here is no HTTP answer at all: refused, reset, host not found.
    const Outcome<HttpResponse> answer = co_await HttpClient().get(QUrl(url), {.maxBodyBytes = kMaxTileBytes});
    if (!answer)
        co_return Failure{answer.error()};
    if (answer->status != 200 || !answer->complete())
        co_return std::optional<Rgba>(); // a 200 whose body broke off is no tile

    // QtConcurrent copies its arguments, so the worker holds its own reference to the body. An
    // undecodable image comes back as an empty value, not as a Failure.
    const std::optional<Rgba> pixel = co_await QtConcurrent::run(&_pool, &TilePixelReader::pixelOf, answer->body,
                                                                 pixelX, pixelY);
    co_return pixel;
}
