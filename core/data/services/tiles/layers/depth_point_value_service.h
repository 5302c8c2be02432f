#pragma once

#include "core/data/services/tiles/layers/tile_pixel_reader.h"

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// The water depth under a point, read from the bathymetry tiles the map shows, fetched through
// the tile proxy's pass-through route. Calls are independent and may overlap.
class DepthPointValueService : public QObject {
    Q_OBJECT
public:
    explicit DepthPointValueService(QObject* parent = nullptr);

    // Depth in metres (positive), or nothing on land, at the top of the encoding, without a
    // tile or for a body that is not a PNG.
    QCoro::Task<ReadoutOutcome<double>> depthAtPoint(QString urlTemplate, GeoPoint point, double zoom);

    // v = R·65536 + G·256 + B; depth = 6000 − (0.1·v − 10000); only depths above 0.
    static std::optional<double> decodeDepth(int r, int g, int b);
    // Map zoom rounded half away from zero, clamped to 0..9.
    static int depthZoom(double mapZoom);

private:
    TilePixelReader _reader;
};
