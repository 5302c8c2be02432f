#pragma once

#include "core/data/services/tiles/layers/data_point_result.h"
#include "core/data/services/tiles/layers/tile_pixel_reader.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class RasterLayerTable;

// The value of a data layer at a point, read from one pixel of the layer's data tile through
// the local tile proxy; plus the point decoders the raster layer table assigns to its layers.
// Calls are independent and may overlap; the caller limits how often it asks.
class DataPointValueService : public QObject {
    Q_OBJECT
public:
    // Does not take ownership of `layers`, which must outlive the service.
    explicit DataPointValueService(const RasterLayerTable& layers, QObject* parent = nullptr);

    // The value under (longitude, latitude) on the readout tile of `urlTemplate` ("{z}", "{x}",
    // "{y}" filled for the tile that covers the point at the layer's readout zoom), decoded with
    // the layer's point decoder and marked below/above the range the tile can represent.
    QCoro::Task<ReadoutOutcome<DataPointResult>> valueAtPoint(QString urlTemplate, QString dataLayer,
                                                              std::optional<QString> instrument, double longitude,
                                                              double latitude, double zoom);

    // Point decoders: the pixel's red, green, blue and alpha (0..255) to a value with status
    // inRange, or nothing where the pixel holds no data.

    // 16-bit value in red (high byte) and green over [low, high]; nothing when alpha is 0.
    static std::optional<DataPointResult> decodeUint16InRG(int r, int g, int b, int a, double low, double high);
    // IEEE 754 single from the four bytes, red most significant; nothing for all-zero bytes,
    // values not above 0 and non-finite values.
    static std::optional<DataPointResult> decodeFloat32(int r, int g, int b, int a);
    // Dive visibility: decodeFloat32 ÷ 1.5.
    static std::optional<DataPointResult> decodeClarity(int r, int g, int b, int a);
    // Current speed √(u² + v²) from two half floats (u in red/green, v in blue/alpha); nothing
    // only when all four bytes are 0.
    static std::optional<DataPointResult> decodeCurrents(int r, int g, int b, int a);

    // Half-precision float from its two bytes; infinities and NaN (exponent 31) read as 0.
    static double decodeF16(int high, int low);

    // Map zoom to the zoom of the tile a readout fetches: rounded half away from zero, then
    // clamped to 0..8 on "Currents" and 3..6 on every other layer.
    static int readoutZoom(const QString& dataLayer, double mapZoom);

private:
    const RasterLayerTable& _layers;
    QNetworkAccessManager _nam;
    TilePixelReader _reader;
};
