#pragma once

#include "core/data/services/tiles/layers/data_point_result.h"
#include "core/data/services/tiles/layers/point_decoders.h"
#include "core/data/services/tiles/layers/tile_pixel_reader.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class RasterLayerTable;

// The value of a data layer at a point, read from one pixel of the layer's data tile through
// the local tile proxy (over the thread's HttpClient).
// Calls are independent and may overlap; the caller limits how often it asks.
class DataPointValueService : public QObject {
    Q_OBJECT
public:
    // Does not take ownership of `layers`, which must outlive the service.
    explicit DataPointValueService(const RasterLayerTable& layers, QObject* parent = nullptr);

    // The value under `point` on the readout tile of `urlTemplate` ("{z}", "{x}",
    // "{y}" filled for the tile that covers the point at the layer's readout zoom), decoded with
    // the layer's point decoder and marked below/above the range the tile can represent.
    QCoro::Task<ReadoutOutcome<DataPointResult>> valueAtPoint(QString urlTemplate, QString dataLayer,
                                                              std::optional<QString> instrument, GeoPoint point,
                                                              double zoom);

    // The point decoders a readout uses, under the names callers know them by.
    static constexpr auto decodeUint16InRG = &PointDecoders::decodeUint16InRG;
    static constexpr auto decodeFloat32 = &PointDecoders::decodeFloat32;
    static constexpr auto decodeClarity = &PointDecoders::decodeClarity;
    static constexpr auto decodeCurrents = &PointDecoders::decodeCurrents;
    static constexpr auto decodeF16 = &PointDecoders::decodeF16;

    // Map zoom to the zoom of the tile a readout fetches: rounded half away from zero, then
    // clamped to 0..8 on "Currents" and 3..6 on every other layer.
    static int readoutZoom(const QString& dataLayer, double mapZoom);

private:
    const RasterLayerTable& _layers;
    TilePixelReader _reader;
};
