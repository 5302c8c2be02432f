#pragma once

#include "core/utils/geo/geo_point.h"
#include "core/utils/outcome.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <array>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

// Where a point falls on the Web Mercator grid of 256 × 256 tiles at one zoom.
struct TilePixelAddress {
    int z = 0;
    qint64 column = 0;
    qint64 row = 0;
    int pixelX = 0;
    int pixelY = 0;

    // Nothing for coordinates that are not finite. Latitudes beyond the Mercator limit are not
    // clamped: their row lies outside the grid and the tile is requested all the same.
    static std::optional<TilePixelAddress> at(GeoPoint point, int z);

    // Every "{z}", "{x}" and "{y}" replaced, so a proxy template fills both its own path and
    // the upstream URL it carries.
    QString fill(const QString& urlTemplate) const;
};

// The answer of one readout: a value, or nothing (no tile, not a PNG, no data at the pixel);
// a Failure only when the request itself failed (the proxy not reachable), which the caller
// handles apart from "no value".
template <typename T>
using ReadoutOutcome = Outcome<std::optional<T>>;

// Fetches one tile over the thread's HttpClient and reads one pixel of it: GET (no time limit
// of its own), any status but 200 (or a body that broke off) gives nothing, the PNG is decoded
// on a small pool of its own off the GUI thread, and the pixel's RGBA comes back. Shared by the
// value and depth readouts.
class TilePixelReader {
public:
    using Rgba = std::array<std::uint8_t, 4>;

    // The largest tile read: a 16-bit tile of 512 × 512 is about 1 MB; a body past this is no tile.
    static constexpr qint64 kMaxTileBytes = 16LL * 1024 * 1024;

    TilePixelReader();
    ~TilePixelReader();

    QCoro::Task<ReadoutOutcome<Rgba>> read(QString url, int pixelX, int pixelY);

    // Decodes `png` and answers the pixel, or nothing when it is not a PNG or the pixel lies
    // outside the image. Pure; runs on the pool.
    static std::optional<Rgba> pixelOf(const QByteArray& png, int pixelX, int pixelY);

private:
    // Decoding is short, bounded work; two threads keep readouts from queueing behind each
    // other without competing with tile conversions for every core.
    QThreadPool _pool;
};
