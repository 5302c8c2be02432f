/*
 * Turns three 16-bit value tiles, and up to two elevation tiles, into one PNG of habitat scores.
 * The render coroutine checks the address, resolves the dated templates, and only then starts the
 * fetches, since each data request needs its resolved template. The bytes are gathered into one
 * input struct and drawn on the pixel lane, or inline without one. Drawing is static and touches
 * no service member; the one thing draws share is a process-wide chlorophyll table of atomics. An
 * empty optional carries failure back through every stage, while missing elevation only leaves the
 * depth and structure inputs empty.
 */
#include "core/data/services/tiles/productivity/productivity_tile_service.h"

#include "core/data/content/species_ranges.h"
#include "core/data/services/tiles/conversion/tile_palettes.h"
#include "core/data/services/tiles/productivity/bathymetric_structure.h"
#include "core/data/services/tiles/productivity/pixel_job_lane.h"
#include "core/data/services/tiles/productivity/productivity_scoring_service.h"
#include "core/data/services/tiles/productivity/score_clamp.h"
#include "core/utils/async/await_started.h"
#include "core/utils/geo/geo_box.h"
#include "core/utils/geo/web_mercator.h"
#include "core/utils/number_text.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>

#include <qcoro/qcorofuture.h>

namespace {

// The North American Great Lakes with Lake Saint Clair, and the Caspian Sea: water the ocean
// products cover but no pelagic species lives in.
constexpr std::array<GeoBox, 7> kInlandWaterBoxes{{
    {.west = -92.6, .south = 46.0, .east = -84.0, .north = 49.4},
    {.west = -88.3, .south = 41.4, .east = -84.4, .north = 46.3},
    {.west = -84.9, .south = 43.0, .east = -79.4, .north = 46.6},
    {.west = -83.8, .south = 41.2, .east = -78.6, .north = 43.1},
    {.west = -80.0, .south = 43.0, .east = -75.8, .north = 44.5},
    {.west = -83.3, .south = 42.1, .east = -82.2, .north = 42.8},
    {.west = 46.2, .south = 36.4, .east = 54.2, .north = 47.4},
}};

// A log-encoded value: 10 to the power spread linearly over the 16-bit codes.
double powerOfTen(int raw, double log10Min, double log10Max)
{
    // Code 0 gives 10^log10Min and code 65535 gives 10^log10Max. With the chlorophyll bounds, code
    // 32768 lands near 10^-0.84, about 0.145, the geometric middle of 0.001 and 21.
    return std::pow(10.0, log10Min + raw / 65535.0 * (log10Max - log10Min));
}

// A value spread linearly over the 16-bit codes.
double linearValue(int raw, double min, double max)
{
    return min + raw / 65535.0 * (max - min);
}

// std::round without a library call for 0 ≤ v < 2^31 (the pixel values), where the fraction
// v − trunc(v) is exact; the library elsewhere.
double roundHalfAway(double v)
{
    // Written as a negated range test so that a non-number also takes the library path; converting
    // one to int below would be undefined.
    if (!(v >= 0 && v < 2147483648.0))
        return NumberText::roundHalfAwayFromZero(v);
    const int whole = int(v);
    // Comparing the fraction avoids the error of adding 0.5 and truncating: 0.49999999999999994 +
    // 0.5 rounds up to 1.0 in doubles, while here it correctly gives 0.
    return whole + (v - whole >= 0.5 ? 1 : 0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The plasma colour of a score into rgb[0 … 2] (written in place: an array returned per pixel
// costs more than the arithmetic).
void plasmaInto(double score, std::uint8_t* rgb)
{
    // Score 0.3 gives t = 2.4, so the colour lies 0.4 of the way from stop 2 to stop 3. A
    // non-number is clamped to 1 and would get the last stop, so callers must drop it first.
    const double t = scoreClamp(score, 0, 1) * 8;
    // t ≥ 0, so truncation is the floor; the score 1 takes the last stop of the last segment.
    const int i = std::min(int(t), 7);
    // For score 1, t is 8 and i is held at 7, so f is 1 and the mix yields stop 8 exactly without
    // indexing past it.
    const double f = t - i;
    // The plasma ramp: nine stops at scores 0, 1/8, … 1, the aggregation palette's colours.
    const RgbColor& from = TilePalettes::kAggregationColors[std::size_t(i)];
    const RgbColor& to = TilePalettes::kAggregationColors[std::size_t(i) + 1];
    const auto mix = [f](double a, double b) { return std::uint8_t(roundHalfAway(a + (b - a) * f)); };
    rgb[0] = mix(from.r, to.r);
    rgb[1] = mix(from.g, to.g);
    rgb[2] = mix(from.b, to.b);
}

// A decoded 16-bit value tile read row by row: high byte red, low byte green; nothing outside
// the image or where alpha is 0.
class ValuePlane {
public:
    explicit ValuePlane(const RgbaImage& image) : _image(image) {}

    // The row's first pixel, or null for a row outside the image (or an image short of bytes).
    const std::uint8_t* row(int py) const
    {
        // The whole buffer is checked once per row, so that code() needs only a column check
        // before it reads.
        const bool complete = _image.pixels.size() >= _image.pixelCount() * 4;
        return complete && py >= 0 && py < _image.height ? _image.pixel(0, py) : nullptr;
    }
    // The code at column px of a row from row(), or −1 for none.
    int code(const std::uint8_t* row, int px) const
    {
        if (!row || px < 0 || px >= _image.width)
            return -1;
        // Four bytes per pixel; red 1 and green 44 read as 1 * 256 + 44 = 300. Blue is ignored.
        const std::uint8_t* p = row + std::size_t(px) * 4;
        return p[3] == 0 ? -1 : int(p[0]) * 256 + int(p[1]);
    }

private:
    // Held by reference, so the image must outlive the plane and every row pointer taken from it.
    const RgbaImage& _image;
};

// Chlorophyll by 16-bit code, filled as codes are met: the same std::pow the per-pixel form
// gives, once per code instead of once per pixel. 0 (never a power of ten) marks a code not yet
// met; threads that meet one together store the same number.
std::array<std::atomic<double>, 65536>& chlorophyllByCode()
{
    static std::array<std::atomic<double>, 65536> table{};
    return table;
}

// The chlorophyll of a code (the same std::pow as the per-pixel form, worked out once per code).
double chlorophyllOf(int raw)
{
    // The code must lie in 0 … 65535, as the index is not checked; the pixel loop drops −1 before
    // calling. Relaxed order is enough because each slot stands alone and publishes no other data.
    std::atomic<double>& kept = chlorophyllByCode()[std::size_t(raw)];
    double value = kept.load(std::memory_order_relaxed);
    if (value == 0) {
        value = powerOfTen(raw, ProductivityTileService::kChlLog10Min, ProductivityTileService::kChlLog10Max);
        kept.store(value, std::memory_order_relaxed);
    }
    return value;
}

} // namespace

const double ProductivityTileService::kChlLog10Min = std::log(0.001) / std::log(10.0);
const double ProductivityTileService::kChlLog10Max = std::log(21.0) / std::log(10.0);

ProductivityTileService::ProductivityTileService(PixelJobLane* pixelLane, LogSink log, QObject* parent)
    : QObject(parent), _pixelLane(pixelLane), _resolver(std::move(log))
{
}

bool ProductivityTileService::isValidTileAddress(int z, int x, int y)
{
    // The zoom is tested before the shift, which would be undefined for a negative or very large
    // z. At zoom 24, n is 16777216, so valid coordinates fit an int.
    if (z < 0 || z > kMaxZoom)
        return false;
    const qint64 n = qint64(1) << z;
    return x >= 0 && y >= 0 && x < n && y < n;
}

int ProductivityTileService::depthZoom(int z)
{
    return std::min(z, kMaxDepthZoom);
}

std::optional<int> ProductivityTileService::structureZoom(int z, bool hasElevation)
{
    if (!hasElevation || z < BathymetricStructure::kMinStructureZoom)
        return std::nullopt;
    return std::min(z, kMaxStructureZoom);
}

int ProductivityTileService::sourceTile(int v, int z, int sourceZoom)
{
    // Each zoom level halves the coordinate: v = 1234 at z = 11 with source zoom 9 becomes 1234 >>
    // 2 = 308. The cap at 31 keeps the shift defined for a 32-bit int.
    const int d = z - sourceZoom;
    return d > 0 ? v >> std::min(d, 31) : v;
}

std::optional<int> ProductivityTileService::sampleUint16Raw(const RgbaImage& image, int px, int py)
{
    const ValuePlane plane(image);
    const int raw = plane.code(plane.row(py), px);
    if (raw < 0)
        return std::nullopt;
    return raw;
}

std::optional<double> ProductivityTileService::sampleUint16Linear(const RgbaImage& image, int px, int py, double min,
                                                                  double max)
{
    const auto raw = sampleUint16Raw(image, px, py);
    if (!raw)
        return std::nullopt;
    return linearValue(*raw, min, max);
}

std::optional<double> ProductivityTileService::sampleUint16Log10(const RgbaImage& image, int px, int py,
                                                                 double log10Min, double log10Max)
{
    const auto raw = sampleUint16Raw(image, px, py);
    if (!raw)
        return std::nullopt;
    const double value = powerOfTen(*raw, log10Min, log10Max);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

double ProductivityTileService::pixelLatitude(int z, int y, int py)
{
    // The half pixel moves from the row's upper edge to its centre. Tile y and pixel rows both
    // count from north to south.
    return WebMercator::latitudeOfTileY(y + (py + 0.5) / kTileSize, z);
}

double ProductivityTileService::pixelLongitude(int z, int x, int px)
{
    // Longitude is linear across the map's 2^z columns: z = 0, x = 0, px = 0 gives 0.5 / 256 * 360
    // − 180 = −179.296875.
    return (x + (px + 0.5) / kTileSize) / std::ldexp(1.0, z) * 360 - 180;
}

bool ProductivityTileService::isMaskedInlandWater(GeoPoint point)
{
    return std::any_of(kInlandWaterBoxes.begin(), kInlandWaterBoxes.end(),
                       [&](const GeoBox& box) { return box.contains(point); });
}

bool ProductivityTileService::tileIntersectsRange(int z, int x, int y, const SpeciesRange& range)
{
    // Tile rows count southwards, so the south edge is the top of row y + 1 and the north edge the
    // top of row y.
    const double n = std::ldexp(1.0, z);
    return range.intersectsTile({.west = x / n * 360 - 180,
                                 .south = WebMercator::latitudeOfTileY(y + 1.0, z),
                                 .east = (x + 1) / n * 360 - 180,
                                 .north = WebMercator::latitudeOfTileY(y, z)});
}

std::array<std::uint8_t, 3> ProductivityTileService::plasmaAt(double score)
{
    std::array<std::uint8_t, 3> rgb{};
    plasmaInto(score, rgb.data());
    return rgb;
}

std::optional<QByteArray> ProductivityTileService::drawTile(const DrawInput& input)
{
    const auto sst = PngCodec::decodeRgba8(input.sstPng);
    const auto chl = PngCodec::decodeRgba8(input.chlPng);
    const auto agg = PngCodec::decodeRgba8(input.aggPng);
    if (!sst || !chl || !agg)
        return std::nullopt;
    // A null range means no geographic limit, here and in the pixel loop. Testing the whole tile
    // first spares the pixel work for one that lies wholly outside.
    if (input.range && !tileIntersectsRange(input.z, input.x, input.y, *input.range))
        return std::nullopt;

    const int z = input.z;
    const int x = input.x;
    const int y = input.y;
    const int dZoom = depthZoom(z);
    const auto sZoom = structureZoom(z, input.hasElevation);
    // Depths are worked out once per elevation tile; the structure search reads many per pixel.
    std::optional<DepthGrid> depthGrid;
    // A missing or undecodable elevation tile leaves the grid empty, and the loop then passes a
    // non-number as the depth instead of giving up the tile.
    if (input.depthPng) {
        if (const auto image = PngCodec::decodeRgba8(*input.depthPng))
            depthGrid.emplace(*image);
    }
    // Declared outside the branch because structureGrid may point into it until the last row is
    // drawn.
    std::optional<DepthGrid> ownStructure;
    const DepthGrid* structureGrid = nullptr;
    // For zooms 5 to 7 both zooms equal z, so one grid serves both uses. From zoom 8 the structure
    // stays at 7 while the depth goes on to 9, which takes a second tile.
    if (sZoom && *sZoom == dZoom) {
        structureGrid = depthGrid ? &*depthGrid : nullptr;
    } else if (sZoom && input.structurePng) {
        if (const auto image = PngCodec::decodeRgba8(*input.structurePng)) {
            ownStructure.emplace(*image);
            structureGrid = &*ownStructure;
        }
    }

    // Per-column and per-row values computed once; each is the same number the per-pixel
    // formula gives.
    std::array<double, kTileSize> longitudes{};
    std::array<int, kTileSize> depthColumns{};
    std::array<double, kTileSize> structureColumns{};
    const int depthShift = z - dZoom;
    const auto depthIndex = [&](int v, int p) {
        if (depthShift <= 0)
            return p;
        // The tile's offset inside its elevation ancestor, then the pixel's place there. For v =
        // 1234 and a shift of 2, within is 1234 − 1232 = 2; p = 100 gives (2 * 256 + 100.5) / 4 =
        // 153.125, so index 153.
        const qint64 within = qint64(v) - ((qint64(v) >> depthShift) << depthShift);
        const double pos = std::floor((double(within) * kTileSize + p + 0.5) / std::ldexp(1.0, depthShift));
        return int(scoreClamp(pos, 0, kTileSize - 1));
    };
    const int structureShift = sZoom ? z - *sZoom : 0;
    for (int p = 0; p < kTileSize; ++p) {
        longitudes[std::size_t(p)] = pixelLongitude(z, x, p);
        depthColumns[std::size_t(p)] = depthIndex(x, p);
        structureColumns[std::size_t(p)] = BathymetricStructure::sourcePixelDouble(x, structureShift, p);
    }

    // Inland water by row and column: a pixel is masked where a box holds both its latitude and
    // its longitude (bit i for box i).
    static_assert(kInlandWaterBoxes.size() <= 32);
    // Column masks depend on longitude alone and row masks on latitude alone, which turns the
    // per-pixel search through the boxes into one bitwise AND.
    std::array<std::uint32_t, kTileSize> inlandColumns{};
    for (int p = 0; p < kTileSize; ++p) {
        for (std::size_t i = 0; i < kInlandWaterBoxes.size(); ++i) {
            const GeoBox& box = kInlandWaterBoxes[i];
            const double lon = longitudes[std::size_t(p)];
            if (lon >= box.west && lon <= box.east)
                inlandColumns[std::size_t(p)] |= 1U << i;
        }
    }
    const ValuePlane sstPlane(*sst);
    const ValuePlane chlPlane(*chl);
    const ValuePlane aggPlane(*agg);
    const double structureFloor = input.envelope.structureFloor;

    // Every `continue` in the pixel loop relies on this transparent start: a skipped pixel keeps
    // alpha 0, which in data mode also marks it as having no value.
    RgbaImage out = RgbaImage::transparent(kTileSize, kTileSize);
    for (int py = 0; py < kTileSize; ++py) {
        const double latitude = pixelLatitude(z, y, py);
        std::uint32_t inlandRow = 0;
        for (std::size_t i = 0; i < kInlandWaterBoxes.size(); ++i) {
            if (latitude >= kInlandWaterBoxes[i].south && latitude <= kInlandWaterBoxes[i].north)
                inlandRow |= 1U << i;
        }
        const int depthRow = depthIndex(y, py);
        // Built once per row and then asked per column. The grid may be null and the zoom empty
        // when there is no elevation to search.
        const BathymetricStructure::RowSearch structure(structureGrid, sZoom, latitude,
                                                        BathymetricStructure::sourcePixelDouble(y, structureShift, py));
        std::optional<SpeciesRange::Parallel> rangeRow;
        if (input.range)
            rangeRow.emplace(*input.range, latitude);
        // A row pointer is null when the source has fewer rows or too few bytes; code() then
        // answers −1 and the pixels stay transparent. A source larger than 256 pixels is read only
        // in its top-left part.
        const std::uint8_t* sstRow = sstPlane.row(py);
        const std::uint8_t* chlRow = chlPlane.row(py);
        const std::uint8_t* aggRow = aggPlane.row(py);
        std::uint8_t* pixel = out.pixel(0, py);
        // The output pointer advances in the loop header, so the `continue` statements cannot put
        // it out of step with px.
        for (int px = 0; px < kTileSize; ++px, pixel += 4) {
            // A shared bit means that one box holds both coordinates. At latitude 48 only bit 0 is
            // set and at longitude 50 only bit 6, so 1 & 64 is 0 and the pixel is kept; testing
            // merely that both masks are non-zero would blank it.
            if (inlandRow & inlandColumns[std::size_t(px)])
                continue;
            if (rangeRow && !rangeRow->contains(longitudes[std::size_t(px)]))
                continue;
            const int sstRaw = sstPlane.code(sstRow, px);
            const int chlRaw = chlPlane.code(chlRow, px);
            const int aggRaw = aggPlane.code(aggRow, px);
            // All three values are required; a gap in any one source leaves a gap in the result.
            if (sstRaw < 0 || chlRaw < 0 || aggRaw < 0)
                continue;
            const double chlorophyll = chlorophyllOf(chlRaw);
            if (!std::isfinite(chlorophyll))
                continue;
            // The temperature codes span 32 to 90 °F, and the score call takes Celsius: code 32768
            // is about 61 °F, or 16.1 °C.
            const double fahrenheit = linearValue(sstRaw, 32, 90);
            const double depth = depthGrid ? depthGrid->valueAt(depthColumns[std::size_t(px)], depthRow) : kNaN;
            double score = ProductivityScoringService::habitatSuitabilityAt(depth, input.envelope,
                                                                            linearValue(aggRaw, 0, 1), chlorophyll,
                                                                            (fahrenheit - 32) * 5 / 9);
            // The negated test drops non-numbers as well as zero and below. With `score <= 0` a
            // non-number would pass, and the clamp below would turn it into the top score of 1.
            if (!(score > 0))
                continue;
            const auto signal = structure.at(structureColumns[std::size_t(px)]);
            // Clamped again after weighting, because both output forms need a score within 0 … 1.
            score = scoreClamp(score * BathymetricStructure::factor(signal, structureFloor), 0, 1);

            if (input.dataMode) {
                // High byte in red, low byte in green, the layout ValuePlane reads. Score 0.5
                // gives 32767.5, rounded to 32768 and stored as 128 and 0.
                const int v = int(scoreClamp(roundHalfAway(score * 65535), 0, 65535));
                pixel[0] = std::uint8_t(v >> 8);
                pixel[1] = std::uint8_t(v & 255);
                pixel[2] = 0;
                pixel[3] = 255;
            } else {
                plasmaInto(score, pixel);
                pixel[3] = kVisualAlpha;
            }
        }
    }
    // A tile whose pixels were all skipped is still encoded as a transparent PNG; only the early
    // returns above give nothing on purpose.
    return PngCodec::encodeRgba8(out);
}

QCoro::Task<std::optional<QByteArray>> ProductivityTileService::renderTile(ProductivitySourceFetch fetch, QString mode,
                                                                           ProductivitySources sources, int x, int y,
                                                                           int z)
{
    if (!isValidTileAddress(z, x, y))
        co_return std::nullopt;
    // The service can be destroyed while this coroutine is suspended, so `self` must be tested
    // after waiting and before a member is used again.
    QPointer<ProductivityTileService> self(this);
    const bool hasElevation = sources.dem.has_value();
    const int dZoom = depthZoom(z);
    const auto sZoom = structureZoom(z, hasElevation);
    const bool structureSharesDepth = sZoom && *sZoom == dZoom;

    // Tasks start running when made and are awaited afterwards (Async::awaitStarted), so the
    // three resolutions, and then the five fetches, run at the same time.
    auto sstResolving = _resolver.resolve(fetch, QStringLiteral("sst"), sources.sst);
    auto chlResolving = _resolver.resolve(fetch, QStringLiteral("chl"), sources.chl);
    auto aggResolving = _resolver.resolve(fetch, QStringLiteral("aggregation"), sources.agg);
    // All three are awaited before any result is judged, so one failed template does not end the
    // render while the other resolutions are still running.
    const std::optional<QString> sstTemplate = co_await Async::awaitStarted(sstResolving);
    const std::optional<QString> chlTemplate = co_await Async::awaitStarted(chlResolving);
    const std::optional<QString> aggTemplate = co_await Async::awaitStarted(aggResolving);
    if (!self || !sstTemplate || !chlTemplate || !aggTemplate)
        co_return std::nullopt;

    // Data tiles are requested at the tile's own address; only elevation comes from an ancestor.
    auto sstFetching = fetch(ProductivitySourceRequest{*sstTemplate, QStringLiteral("sst"), z, x, y});
    auto chlFetching = fetch(ProductivitySourceRequest{*chlTemplate, QStringLiteral("chl"), z, x, y});
    auto aggFetching = fetch(ProductivitySourceRequest{*aggTemplate, QStringLiteral("aggregation"), z, x, y});
    std::optional<QCoro::Task<std::optional<QByteArray>>> depthFetching;
    std::optional<QCoro::Task<std::optional<QByteArray>>> structureFetching;
    if (hasElevation) {
        depthFetching.emplace(fetch(ProductivitySourceRequest{*sources.dem, QStringLiteral("dem"), dZoom,
                                                              sourceTile(x, z, dZoom), sourceTile(y, z, dZoom)}));
        // At z = 11 and x = 1234 the depth request is zoom 9, column 308, and the structure
        // request zoom 7, column 77. When the zooms match, drawTile reuses the depth tile and a
        // second fetch would be wasted.
        if (sZoom && !structureSharesDepth) {
            structureFetching.emplace(
                fetch(ProductivitySourceRequest{*sources.dem, QStringLiteral("dem-structure"), *sZoom,
                                                sourceTile(x, z, *sZoom), sourceTile(y, z, *sZoom)}));
        }
    }

    DrawInput input;
    input.dataMode = mode == QLatin1String("data");
    input.x = x;
    input.y = y;
    input.z = z;
    input.hasElevation = hasElevation;
    input.envelope = sources.envelope;
    input.range = speciesRangeForId(sources.fish);
    std::optional<QByteArray> sstPng = co_await Async::awaitStarted(sstFetching);
    std::optional<QByteArray> chlPng = co_await Async::awaitStarted(chlFetching);
    std::optional<QByteArray> aggPng = co_await Async::awaitStarted(aggFetching);
    // Stored without a check: an empty elevation result is passed on as it is, unlike the three
    // data tiles tested next.
    if (depthFetching)
        input.depthPng = co_await Async::awaitStarted(*depthFetching);
    if (structureFetching)
        input.structurePng = co_await Async::awaitStarted(*structureFetching);
    // The service must still exist here, as drawOffThread is a member and reads the lane pointer.
    if (!self || !sstPng || !chlPng || !aggPng)
        co_return std::nullopt;
    input.sstPng = std::move(*sstPng);
    input.chlPng = std::move(*chlPng);
    input.aggPng = std::move(*aggPng);

    auto drawing = drawOffThread(std::move(input));
    std::optional<QByteArray> png = co_await Async::awaitStarted(drawing);
    co_return png;
}

QCoro::Task<std::optional<QByteArray>> ProductivityTileService::drawOffThread(DrawInput input)
{
    if (!_pixelLane)
        co_return drawTile(input);
    // The job holds copies only; an exception reaches this waiter through the future.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    // The future is taken before the job is queued. The promise is shared so that it lives as long
    // as the job needs it, whatever happens to this coroutine.
    QFuture<std::optional<QByteArray>> drawing = promise->future();
    promise->start();
    // The job must not capture `this`: it may still be queued or running after the service is
    // gone, which is also why drawTile is static.
    _pixelLane->start([promise, input = std::move(input)] {
        try {
            promise->addResult(drawTile(input));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike; finishing the promise is what lets
        // the waiting coroutine resume.
        promise->finish();
    });
    // No member is used after this wait, so the coroutine can complete even if the service was
    // destroyed during the drawing.
    std::optional<QByteArray> png = co_await drawing;
    co_return png;
}
