/*
 * Renders productivity tiles from in-memory source tiles and checks single pixels, the fetches
 * made and the cases that give no tile. The fixture fills a map with uniform temperature,
 * chlorophyll and aggregation tiles, and a test changes that map or the envelope before it
 * renders. Each render passes the sources to the service, waits for the PNG and decodes it again.
 * Because the inputs are uniform, the expected score can be worked out by hand and one or two
 * pixels can speak for the tile. The last test checks the colour ramp and the tile arithmetic
 * directly, without rendering.
 */
#include "core/data/services/tiles/productivity/pixel_job_lane.h"
#include "core/data/services/tiles/productivity/productivity_tile_service.h"
#include "tests/core/data/services/tiles/productivity/productivity_test_support.h"

#include <QHash>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace productivity_test;

namespace {

// Source tiles served from memory by template; every request is recorded.
class MemorySources {
public:
    // Keyed by the template with its placeholders unfilled, so one entry answers for every z, x
    // and y.
    QHash<QString, QByteArray> tiles;
    QList<ProductivitySourceRequest> requests;

    ProductivitySourceFetch function()
    {
        return [this](ProductivitySourceRequest request) {
            // Recorded before the lookup, so requests for missing tiles are listed as well.
            requests << request;
            const auto it = tiles.constFind(request.urlTemplate);
            return answer(it == tiles.constEnd() ? std::nullopt : std::optional<QByteArray>(*it));
        };
    }

private:
    // The bytes are a by-value parameter and so belong to the coroutine frame. It never suspends,
    // so the answer is ready at once.
    static QCoro::Task<std::optional<QByteArray>> answer(std::optional<QByteArray> bytes) { co_return bytes; }
};

// A 100 m bottom is height 5900, stored as (5900 + 10000) × 10 = 159000, which gives the bytes 2,
// 109, 24.
QByteArray depthTile(double depthM)
{
    return *PngCodec::encodeRgba8(flatDepth(depthM));
}

// None of these four templates holds an eight-digit date, so no day is probed and the recorded
// requests are tile fetches only.
const QString kSst = QStringLiteral("mem://sst/__Z__/__X__/__Y__.png");
const QString kChl = QStringLiteral("mem://chl/__Z__/__X__/__Y__.png");
const QString kAgg = QStringLiteral("mem://agg/__Z__/__X__/__Y__.png");
const QString kDem = QStringLiteral("mem://dem/__Z__/__X__/__Y__");

// Temperature raw 0 is 32 °F = 0 °C, the middle of an ideal band of −10 … 10 °C; chlorophyll
// raw 0 is 0.001 mg/m³, inside an ideal band of 0.0005 … 1; aggregation raw 65535 is 1, above
// saturation. So every pixel scores raw = 1 before the structure factor.
HabitatEnvelope idealEnvelope()
{
    HabitatEnvelope e;
    e.sstTypicalMinC = -20;
    e.sstIdealMinC = -10;
    e.sstIdealMaxC = 10;
    e.sstTypicalMaxC = 40;
    e.chlTypicalMinMgPerM3 = 0.0001;
    e.chlIdealMinMgPerM3 = 0.0005;
    e.chlIdealMaxMgPerM3 = 1;
    e.chlTypicalMaxMgPerM3 = 30;
    e.bottomDepthMinM = 50;
    // The score left when aggregation is 0, provided temperature and chlorophyll are ideal. One
    // test lowers it to 0.5 to get a score of exactly one half.
    e.aggregationFloor = 0.6;
    e.aggregationSaturation = 0.7;
    e.structureFloor = 0.8;
    return e;
}

class ProductivityTileServiceTest : public ::testing::Test {
protected:
    // These three sources are needed for a tile. Elevation is optional and is added by the tests
    // that use it.
    void SetUp() override
    {
        _sources.tiles.insert(kSst, valueTile(0));
        _sources.tiles.insert(kChl, valueTile(0));
        _sources.tiles.insert(kAgg, valueTile(65535));
    }

    // The envelope is copied when this is called, so a test has to set _envelope first.
    ProductivitySources sources(const QString& fish = QStringLiteral("yellowfin"), bool withDem = false) const
    {
        return ProductivitySources{kSst,      kChl, kAgg, withDem ? std::optional<QString>(kDem) : std::nullopt,
                                   _envelope, fish};
    }

    // An empty result normally means that the service gave no tile. Bytes that cannot be decoded
    // also come back empty, but they fail the test here, so the two cases cannot be confused.
    std::optional<RgbaImage> render(const QString& mode, const ProductivitySources& sources, int x, int y, int z)
    {
        const auto png = runTask(_service.renderTile(_sources.function(), mode, sources, x, y, z));
        if (!png)
            return std::nullopt;
        auto image = PngCodec::decodeRgba8(*png);
        EXPECT_TRUE(image) << "the renderer answered bytes that are no PNG";
        return image;
    }

    // Widened to int so that a failed comparison prints numbers and not characters.
    static std::array<int, 4> at(const RgbaImage& image, int x, int y)
    {
        const std::uint8_t* p = image.pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    MemorySources _sources;
    HabitatEnvelope _envelope = idealEnvelope();
    ProductivityTileService _service;
};

TEST_F(ProductivityTileServiceTest, PixelsInBothModes)
{
    HabitatEnvelope half = idealEnvelope();
    half.aggregationFloor = 0.5; // with aggregation 0: raw 0.5, and smoothstep(0.5) = 0.5

    struct Row {
        const char* name;
        QString mode;
        int aggregationRaw;
        HabitatEnvelope envelope;
        std::array<int, 4> pixel;
    };
    // Data mode stores the score × 65535 with its high byte in red and low byte in green. Score 1
    // is 65535, or 255, 255. Score 0.5 is 32767.5, rounded up to 32768 = 0x8000, or 128, 0.
    const Row rows[] = {
        {"data, score 1", QStringLiteral("data"), 65535, idealEnvelope(), {255, 255, 0, 255}},
        {"data, score 0.5 rounds up", QStringLiteral("data"), 0, half, {128, 0, 0, 255}},
        {"visual, score 1", QStringLiteral("visual"), 65535, idealEnvelope(), {240, 249, 33, 217}},
        {"visual, score 0.5 is stop 4", QStringLiteral("visual"), 0, half, {203, 70, 121, 217}},
        {"any other mode is visual", QStringLiteral("DATA"), 65535, idealEnvelope(), {240, 249, 33, 217}},
    };
    for (const Row& row : rows) {
        // Inserting under the same key replaces the tile of the previous row.
        _sources.tiles.insert(kAgg, valueTile(row.aggregationRaw));
        _envelope = row.envelope;
        const auto image = render(row.mode, sources(), 1, 1, 2);
        ASSERT_TRUE(image) << row.name;
        EXPECT_EQ(at(*image, 0, 0), row.pixel) << row.name;
        EXPECT_EQ(at(*image, 255, 255), row.pixel) << row.name;
    }
}

TEST_F(ProductivityTileServiceTest, InlandWaterAndMissingDataStayTransparent)
{
    // z 6, x 16, y 22 spans longitudes −90 … −84.375 and latitudes ~45.08 … ~48.98: its
    // north-west corner lies on Lake Superior's box, its south-west corner on none.
    auto image = render(QStringLiteral("data"), sources(), 16, 22, 6);
    ASSERT_TRUE(image);
    // The colour bytes are zero too, so a masked pixel cannot be read as a score by someone who
    // ignores alpha.
    EXPECT_EQ(at(*image, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(*image, 0, 255), (std::array<int, 4>{255, 255, 0, 255}));

    // A chlorophyll tile without data (alpha 0) leaves every pixel transparent, yet a PNG.
    _sources.tiles.insert(kChl, valueTile(0, 0));
    image = render(QStringLiteral("visual"), sources(), 1, 1, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 128, 128), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(ProductivityTileServiceTest, SpeciesRangeMasksPixelsAndTiles)
{
    // The world tile: the central North Atlantic (pixel 99, 96 ≈ 40° N 40° W) is Atlantic
    // bluefin water, the South Atlantic (pixel 128, 150 ≈ 30° S 0°) is not.
    const auto world = render(QStringLiteral("data"), sources(QStringLiteral("bluefinAtlantic")), 0, 0, 0);
    ASSERT_TRUE(world);
    // Only alpha is compared, since this test is about which pixels are drawn and not about their
    // score.
    EXPECT_EQ(at(*world, 99, 96)[3], 255);
    EXPECT_EQ(at(*world, 128, 150)[3], 0);

    // z 2, x 3, y 1 lies east of every Atlantic bluefin polygon: nothing, after the fetches.
    _sources.requests.clear();
    EXPECT_FALSE(render(QStringLiteral("data"), sources(QStringLiteral("bluefinAtlantic")), 3, 1, 2));
    // Temperature, chlorophyll and aggregation; elevation is not among the sources here. The list
    // was cleared first, so the world tile's fetches do not count.
    EXPECT_EQ(_sources.requests.size(), 3);
    // A species without a range is drawn there.
    EXPECT_TRUE(render(QStringLiteral("data"), sources(QStringLiteral("sailfish")), 3, 1, 2));
}

TEST_F(ProductivityTileServiceTest, MissingOrBrokenDataGivesNothing)
{
    // The fetch succeeds but the bytes cannot be decoded, which must end like the missing tile
    // tested next.
    _sources.tiles.insert(kChl, QByteArray("<html>not a tile</html>"));
    EXPECT_FALSE(render(QStringLiteral("visual"), sources(), 1, 1, 2));
    _sources.tiles.remove(kChl);
    EXPECT_FALSE(render(QStringLiteral("visual"), sources(), 1, 1, 2));
    // A dated template whose days never answer resolves to nothing.
    _sources.tiles.insert(kChl, valueTile(0));
    ProductivitySources dated = sources();
    // The map has no entry for this template or for any earlier day, so each probe of the walk
    // finds nothing.
    dated.sst = QStringLiteral("mem://sst/20240105/__Z__/__X__/__Y__.png");
    EXPECT_FALSE(render(QStringLiteral("visual"), dated, 1, 1, 2));
}

TEST_F(ProductivityTileServiceTest, InvalidAddressesGiveNothing)
{
    struct Row {
        int x, y, z;
    };
    // Zoom 2 has 4 × 4 tiles, so x and y run from 0 to 3 and 4 is the first value outside. The
    // zoom has to be checked before 2^z is formed, as 64 is no valid shift even for a 64-bit
    // integer.
    const Row rows[] = {{0, 0, -1}, {0, 0, 25}, {0, 0, 64}, {4, 0, 2}, {0, 4, 2}, {-1, 0, 2}, {0, -1, 2}};
    for (const Row& row : rows)
        EXPECT_FALSE(render(QStringLiteral("data"), sources(), row.x, row.y, row.z))
            << row.z << "/" << row.x << "/" << row.y;
    // Invalid addresses are refused before anything is fetched.
    EXPECT_TRUE(_sources.requests.isEmpty());
}

TEST_F(ProductivityTileServiceTest, ElevationTilesByZoom)
{
    _sources.tiles.insert(kDem, depthTile(100));
    struct Fetched {
        QString sourceName;
        int z, x, y;
        bool operator==(const Fetched&) const = default;
    };
    struct Row {
        int z, x, y;
        QList<Fetched> elevation;
    };
    // Elevation is read at zoom 9 at most and the structure tile at zoom 7 at most, each from the
    // ancestor of the tile. For 12/2411/1538 that is 2411 >> 3 = 301 and 1538 >> 3 = 192, then
    // 2411 >> 5 = 75 and 1538 >> 5 = 48. At zoom 6 one tile serves both uses, so there is a single
    // fetch.
    const Row rows[] = {
        {4, 9, 5, {{QStringLiteral("dem"), 4, 9, 5}}},
        {6, 37, 21, {{QStringLiteral("dem"), 6, 37, 21}}},
        {8, 150, 99, {{QStringLiteral("dem"), 8, 150, 99}, {QStringLiteral("dem-structure"), 7, 75, 49}}},
        {12, 2411, 1538, {{QStringLiteral("dem"), 9, 301, 192}, {QStringLiteral("dem-structure"), 7, 75, 48}}},
    };
    for (const Row& row : rows) {
        _sources.requests.clear();
        ASSERT_TRUE(render(QStringLiteral("data"), sources(QStringLiteral("yellowfin"), true), row.x, row.y, row.z));
        QList<Fetched> elevation;
        for (const ProductivitySourceRequest& r : _sources.requests) {
            // Leaves out the three other sources but keeps the order, so the depth tile must be
            // requested before the structure tile.
            if (r.urlTemplate == kDem)
                elevation << Fetched{r.sourceName, r.z, r.x, r.y};
        }
        EXPECT_EQ(elevation.size(), row.elevation.size()) << "zoom " << row.z;
        EXPECT_TRUE(elevation == row.elevation) << "zoom " << row.z;
    }
}

TEST_F(ProductivityTileServiceTest, DepthAndStructureShapeTheScore)
{
    struct Row {
        const char* name;
        int z;
        std::optional<double> depth; // flat bottom; none: the elevation tile is missing
        std::array<int, 4> pixel;
        // The zoom 4 row sets 5 because 20 >> 2 = 5, the tile that contains 20/20 of zoom 6.
        int tile = 20; // x and y, in the Labrador Sea at zooms 4 to 6
    };
    // A 20 m bottom is above the envelope's 50 m minimum, so the pixel is masked, not scored low.
    // At 3000 m the flat bottom costs nothing, and without an elevation tile neither the depth
    // test nor the structure factor applies.
    const Row rows[] = {
        // Flat 100 m bottom from zoom 5: no relief, full confidence, factor = floor 0.8;
        // 0.8 × 65535 = 52428 = 0xCCCC.
        {"flat shallow bottom", 6, 100.0, {204, 204, 0, 255}},
        // Zoom 4 has no structure: the depth passes the 50 m test and the factor is 1.
        {"no structure below zoom 5", 4, 100.0, {255, 255, 0, 255}, 5},
        {"deep water", 6, 3000.0, {255, 255, 0, 255}},
        {"bottom shallower than the species' minimum", 6, 20.0, {0, 0, 0, 0}},
        {"missing elevation tile is no failure", 6, std::nullopt, {255, 255, 0, 255}},
    };
    for (const Row& row : rows) {
        // The map outlives the row, so a row without a depth has to remove the tile its
        // predecessor left.
        if (row.depth)
            _sources.tiles.insert(kDem, depthTile(*row.depth));
        else
            _sources.tiles.remove(kDem);
        const auto image = render(QStringLiteral("data"), sources(QStringLiteral("yellowfin"), true), row.tile,
                                  row.tile, row.z);
        ASSERT_TRUE(image) << row.name;
        EXPECT_EQ(at(*image, 17, 200), row.pixel) << row.name;
    }
}

TEST_F(ProductivityTileServiceTest, PixelWorkOnAPoolGivesTheSameTile)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    // Pool and lane are declared before the service that is given the lane's address, so they are
    // destroyed after it.
    PixelJobLane lane(pool, 2);
    ProductivityTileService pooled(&lane);
    for (const QString& mode : {QStringLiteral("data"), QStringLiteral("visual")}) {
        const auto inline_ = runTask(_service.renderTile(_sources.function(), mode, sources(), 2, 1, 3));
        const auto offThread = runTask(pooled.renderTile(_sources.function(), mode, sources(), 2, 1, 3));
        ASSERT_TRUE(inline_ && offThread);
        // Compares the encoded PNG bytes, which is stricter than comparing pixels: the encoding
        // must not depend on the thread either.
        EXPECT_EQ(*inline_, *offThread) << mode.toStdString();
    }
}

TEST(ProductivityTileMathTest, PlasmaLatitudeAndAncestors)
{
    EXPECT_EQ(ProductivityTileService::plasmaAt(0), (std::array<std::uint8_t, 3>{13, 8, 135}));
    EXPECT_EQ(ProductivityTileService::plasmaAt(1.0 / 16), (std::array<std::uint8_t, 3>{44, 6, 148}));
    // A value above 1 takes the last colour.
    EXPECT_EQ(ProductivityTileService::plasmaAt(2), (std::array<std::uint8_t, 3>{240, 249, 33}));
    // NaN fails every ordered comparison, so the clamping has to be written in a way that still
    // ends on a valid colour, here the last.
    EXPECT_EQ(ProductivityTileService::plasmaAt(std::numeric_limits<double>::quiet_NaN()),
              (std::array<std::uint8_t, 3>{240, 249, 33}));

    // Moves a coordinate up to the source's highest zoom: 5 >> 3 = 0. A tile already at or below
    // that zoom keeps its coordinate, as in the next line.
    EXPECT_EQ(ProductivityTileService::sourceTile(5, 12, 9), 0);
    EXPECT_EQ(ProductivityTileService::sourceTile(5, 4, 9), 5);
    EXPECT_EQ(ProductivityTileService::sourceTile(2411, 12, 7), 75);

    EXPECT_DOUBLE_EQ(ProductivityTileService::kChlLog10Min, std::log(0.001) / std::log(10.0));
    // The quotient of the two logarithms misses −3 by a rounding error. Writing the constant as
    // −3.0 would shift the scale slightly, and this line would catch it.
    EXPECT_NE(ProductivityTileService::kChlLog10Min, -3.0);
    // Row 127 of the world tile: its centre is 0.5 pixel north of the equator.
    EXPECT_NEAR(ProductivityTileService::pixelLatitude(0, 0, 127), 0.7031, 1e-3);
    // The top edge of row 1 at zoom 2 is at about 66.51° N; the tolerance covers the half pixel
    // down to the centre.
    EXPECT_NEAR(ProductivityTileService::pixelLatitude(2, 1, 0), 66.51, 0.2);
    // The centre of column 128 is at 128.5 / 256 of the width, and 0.5 × 360 / 256 = 0.703125.
    EXPECT_NEAR(ProductivityTileService::pixelLongitude(0, 0, 128), 0.703125, 1e-12);
}

} // namespace
