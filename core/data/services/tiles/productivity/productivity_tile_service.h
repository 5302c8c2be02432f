#pragma once

#include "core/data/content/species_range.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/productivity/productivity_source_fetch.h"
#include "core/data/services/tiles/productivity/productivity_sources.h"
#include "core/data/services/tiles/productivity/productivity_template_resolver.h"
#include "core/utils/geo/geo_point.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class PixelJobLane;

// Draws per-species habitat ("productivity") tiles: fetches the temperature, chlorophyll and
// aggregation tiles of one address (and elevation tiles when the sources name them), scores
// every pixel for the species' envelope, weights it by the bottom structure, and answers a PNG:
// the plasma colour of the score ("visual") or the score as a 16-bit number ("data").
//
// One instance per proxy worker, used on that worker's thread; it keeps the resolved source
// templates for its whole life. The render waits for its sources on the worker's event loop;
// decoding, the pixel loop and the PNG encoding run as one job on `pixelLane` when one is
// given (the worker keeps answering cache hits meanwhile), else inline on the worker.
class ProductivityTileService : public QObject {
    Q_OBJECT
public:
    using LogSink = ProductivityTemplateResolver::LogSink;

    static constexpr int kTileSize = 256;
    static constexpr int kMaxZoom = 24;
    static constexpr int kMaxDepthZoom = 9;
    static constexpr int kMaxStructureZoom = 7;
    static constexpr std::uint8_t kVisualAlpha = 217;

    // Doesn't take ownership of `pixelLane`, which must outlive the service.
    explicit ProductivityTileService(PixelJobLane* pixelLane = nullptr, LogSink log = {}, QObject* parent = nullptr);

    // PNG bytes of tile (z, x, y), or nothing: a data template that resolves to no day, a data
    // tile that cannot be fetched or decoded, a tile outside the species' range, or an address
    // outside 0 ≤ z ≤ 24, 0 ≤ x, y < 2^z. A missing elevation tile is no failure. `mode` "data"
    // selects the data mode; any other text the visual mode.
    QCoro::Task<std::optional<QByteArray>> renderTile(ProductivitySourceFetch fetch, QString mode,
                                                      ProductivitySources sources, int x, int y, int z);

    // Everything the pixel work needs, as copies; drawn by drawTile on any thread.
    struct DrawInput {
        bool dataMode = false;
        int x = 0;
        int y = 0;
        int z = 0;
        bool hasElevation = false; // the sources name an elevation template
        HabitatEnvelope envelope;
        const SpeciesRange* range = nullptr; // immutable, lives for the process
        QByteArray sstPng;
        QByteArray chlPng;
        QByteArray aggPng;
        std::optional<QByteArray> depthPng;
        std::optional<QByteArray> structurePng; // ignored when the structure shares the depth tile
    };
    // Decodes the sources, applies the range test and draws the tile; nothing when a data tile
    // does not decode or the tile misses the species' range.
    static std::optional<QByteArray> drawTile(const DrawInput& input);

    // Elevation zooms of a tile at zoom z: depth min(z, 9); structure min(z, 7) from zoom 5 with
    // an elevation template, none otherwise.
    static int depthZoom(int z);
    static std::optional<int> structureZoom(int z, bool hasElevation);
    // The ancestor's coordinate at sourceZoom (v shifted right by z − sourceZoom), or v.
    static int sourceTile(int v, int z, int sourceZoom);

    static std::optional<int> sampleUint16Raw(const RgbaImage& image, int px, int py);
    static std::optional<double> sampleUint16Linear(const RgbaImage& image, int px, int py, double min, double max);
    static std::optional<double> sampleUint16Log10(const RgbaImage& image, int px, int py, double log10Min,
                                                   double log10Max);
    // Latitude of the centre of pixel row py of tile row y; longitude of pixel column px.
    static double pixelLatitude(int z, int y, int py);
    static double pixelLongitude(int z, int x, int px);
    // True inside the Great Lakes and Caspian Sea boxes (bounds inclusive).
    static bool isMaskedInlandWater(GeoPoint point);
    static bool tileIntersectsRange(int z, int x, int y, const SpeciesRange& range);
    static std::array<std::uint8_t, 3> plasmaAt(double score);
    static bool isValidTileAddress(int z, int x, int y);

    // log10 of the chlorophyll encoding range, as quotients of natural logarithms
    // (−2.9999999999999996 and 1.3222192947339193).
    static const double kChlLog10Min;
    static const double kChlLog10Max;

private:
    QCoro::Task<std::optional<QByteArray>> drawOffThread(DrawInput input);

    PixelJobLane* _pixelLane;
    ProductivityTemplateResolver _resolver;
};
