/*
 * Turns the colour of one bathymetry tile pixel into a depth. depthAtPoint picks the tile with
 * depthZoom, awaits the fetch through the reader, then hands red, green and blue to decodeDepth;
 * alpha is not used.
 */
#include "core/data/services/tiles/layers/depth_point_value_service.h"

#include "core/utils/number_text.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

DepthPointValueService::DepthPointValueService(QObject* parent) : QObject(parent) {}

std::optional<double> DepthPointValueService::decodeDepth(int r, int g, int b)
{
    const double v = (r & 0xFF) * 65536.0 + (g & 0xFF) * 256.0 + (b & 0xFF);
    // For example (2, 73, 240) gives v = 150000 and 6000 - 5000 = 1000 m; from v = 160000 up
    // nothing is left above 0.
    const double depth = 6000 - (0.1 * v - 10000);
    if (!(depth > 0))
        return std::nullopt;
    return depth;
}

int DepthPointValueService::depthZoom(double mapZoom)
{
    const double rounded = NumberText::roundHalfAwayFromZero(mapZoom);
    // A NaN would pass through the clamp, and casting it to int is undefined.
    if (!std::isfinite(rounded))
        return 0;
    return static_cast<int>(std::clamp(rounded, 0.0, 9.0));
}

QCoro::Task<ReadoutOutcome<double>> DepthPointValueService::depthAtPoint(QString urlTemplate, GeoPoint point,
                                                                         double zoom)
{
    const std::optional<TilePixelAddress> address = TilePixelAddress::at(point, depthZoom(zoom));
    if (!address)
        co_return std::optional<double>();

    // The service may be destroyed while the read is pending; self is then null and the result is
    // empty.
    QPointer<DepthPointValueService> self(this);
    const ReadoutOutcome<TilePixelReader::Rgba> pixel = co_await _reader.read(address->fill(urlTemplate),
                                                                              address->pixelX, address->pixelY);
    if (!pixel)
        co_return Failure{pixel.error()};
    if (!self || !*pixel)
        co_return std::optional<double>();
    const TilePixelReader::Rgba& c = **pixel;
    co_return decodeDepth(c[0], c[1], c[2]);
}
