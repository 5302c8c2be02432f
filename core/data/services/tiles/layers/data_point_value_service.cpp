/*
 * Reads a layer's value at a map point: the point and a clamped zoom give a tile and a pixel, the
 * reader fetches that pixel, and the layer's decoder turns its four channels into a value checked
 * against the layer's range. A failed read is returned as a Failure, while a point or pixel
 * without a value gives an empty result.
 */
#include "core/data/services/tiles/layers/data_point_value_service.h"

#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/utils/half_float.h"
#include "core/utils/number_text.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

int DataPointValueService::readoutZoom(const QString& dataLayer, double mapZoom)
{
    const double rounded = NumberText::roundHalfAwayFromZero(mapZoom);
    const bool currents = dataLayer == QLatin1String("Currents");
    const double lo = currents ? 0 : 3;
    const double hi = currents ? 8 : 6;
    // std::clamp passes NaN through and casting that to int is undefined, so non-finite zooms
    // leave here; even +infinity gives the lower limit. Otherwise 6.6 rounds to 7, which stays 7
    // on Currents and becomes 6 elsewhere.
    if (!std::isfinite(rounded))
        return static_cast<int>(lo);
    return static_cast<int>(std::clamp(rounded, lo, hi));
}

DataPointValueService::DataPointValueService(const RasterLayerTable& layers, QObject* parent)
    : QObject(parent), _layers(layers)
{
}

QCoro::Task<ReadoutOutcome<DataPointResult>> DataPointValueService::valueAtPoint(QString urlTemplate, QString dataLayer,
                                                                                 std::optional<QString> instrument,
                                                                                 GeoPoint point, double zoom)
{
    const std::optional<TilePixelAddress> address = TilePixelAddress::at(point, readoutZoom(dataLayer, zoom));
    if (!address)
        co_return std::optional<DataPointResult>();

    QPointer<DataPointValueService> self(this);
    const ReadoutOutcome<TilePixelReader::Rgba> pixel = co_await _reader.read(address->fill(urlTemplate),
                                                                              address->pixelX, address->pixelY);
    // _layers is a member, so the lookup below must not run if the service was destroyed during
    // the read.
    if (!self)
        co_return std::optional<DataPointResult>();
    if (!pixel)
        co_return Failure{pixel.error()};
    // The read succeeded but yielded no pixel, which counts as no data rather than an error.
    if (!*pixel)
        co_return std::optional<DataPointResult>();

    const RasterLayerSpec* spec = _layers.specFor(dataLayer, instrument);
    if (!spec || !spec->decoder)
        co_return std::optional<DataPointResult>();
    const TilePixelReader::Rgba& c = **pixel;
    const std::optional<DataPointResult> decoded = spec->decoder(c[0], c[1], c[2], c[3]);
    if (!decoded)
        co_return std::optional<DataPointResult>();
    co_return std::optional<DataPointResult>(decoded->withRange(spec->representableRange()));
}
