// Pins the rendered pixels of the productivity tile for fixture sources that reach every branch
// of the pixel work: both modes, with and without elevation, depth and structure tiles of
// other zooms, missing and broken elevation, elevation tiles of odd sizes, holes (alpha 0) in
// every source and at the image corners, land, shallow, middle and deep water, inland water
// and a species range. The fixtures are made with integer arithmetic only, so the expected
// digests hold on any machine; a change to the renderer's arithmetic shows up here.
#include "core/data/content/species_range.h"
#include "core/data/services/tiles/productivity/productivity_tile_service.h"
#include "tests/core/data/services/tiles/productivity/productivity_test_support.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace productivity_test;

namespace {

// |v mod 2p − p|: a triangle wave between 0 and p.
int triangle(int v, int period)
{
    return std::abs(v % (2 * period) - period);
}

// A value tile: raw codes run from `from` to `to` along the direction (a, b); alpha 0 where
// (x × holeA + y × holeB) mod holeModulus is 1.
QByteArray rampTile(int width, int height, int from, int to, int a, int b, int holeA, int holeB, int holeModulus)
{
    RgbaImage image = blankImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int raw = from + (to - from) * (a * x + b * y) / (255 * (a + b));
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(raw >> 8);
            p[1] = std::uint8_t(raw & 255);
            p[3] = (x * holeA + y * holeB) % holeModulus == 1 ? 0 : 255;
        }
    }
    return *PngCodec::encodeRgba8(image);
}

// Elevation from land (about −260 m) over shallow and middle depths to deep water (about
// 3200 m) along the diagonal, with ridges across it; holes in a block, on a lattice and at
// three corners of a tile larger than one pixel. `phase` shifts the ridges so that a structure
// tile differs from its depth tile; `offsetDm` deepens the whole tile.
QByteArray elevationTile(int width, int height, int phase = 0, int offsetDm = 0)
{
    RgbaImage image = blankImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int depthDm = offsetDm - 2600 + 29000 * (x + y) / 510 + 400 * triangle(x + phase, 7)
                                - 200 * triangle(y + 2 * phase, 11);
            const int code = 160000 - depthDm; // (6000 − depth + 10000) × 10
            const bool hole = (x * 7 + y * 13) % 97 == 0 || (x >= 100 && x < 110 && y >= 30 && y < 38)
                              || (width > 1
                                  && ((x == 0 && y == 0) || (x == width - 1 && y == height - 1)
                                      || (x == width - 1 && y == 0)));
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(code >> 16);
            p[1] = std::uint8_t(code >> 8);
            p[2] = std::uint8_t(code);
            p[3] = hole ? 0 : 255;
        }
    }
    return *PngCodec::encodeRgba8(image);
}

// Bands that the fixture sources cross: temperature about 17.7 … 26.6 °C, chlorophyll about
// 0.01 … 0.44 mg/m³.
HabitatEnvelope fixtureEnvelope()
{
    HabitatEnvelope e;
    e.sstTypicalMinC = 15;
    e.sstIdealMinC = 20;
    e.sstIdealMaxC = 25;
    e.sstTypicalMaxC = 30;
    e.chlTypicalMinMgPerM3 = 0.005;
    e.chlIdealMinMgPerM3 = 0.05;
    e.chlIdealMaxMgPerM3 = 0.2;
    e.chlTypicalMaxMgPerM3 = 1;
    e.bottomDepthMinM = 30;
    e.aggregationFloor = 0.3;
    e.aggregationSaturation = 0.8;
    e.structureFloor = 0.5;
    return e;
}

// A range whose edge crosses tile (6, 20, 27), with a notch.
const SpeciesRange& fixtureRange()
{
    static const RangePolygon kPolygon({{-70, 20}, {-60, 24}, {-64, 25}, {-66, 30}});
    static const SpeciesRange kRange({&kPolygon});
    return kRange;
}

ProductivityTileService::DrawInput fixtureInput(int z, int x, int y, bool dataMode)
{
    ProductivityTileService::DrawInput input;
    input.dataMode = dataMode;
    input.z = z;
    input.x = x;
    input.y = y;
    input.envelope = fixtureEnvelope();
    input.sstPng = rampTile(256, 256, 36'000, 54'000, 1, 0, 5, 3, 89);
    input.chlPng = rampTile(256, 256, 15'000, 40'000, 0, 1, 3, 11, 101);
    input.aggPng = rampTile(256, 256, 0, 65'535, 1, 1, 17, 2, 83);
    return input;
}

ProductivityTileService::DrawInput withElevation(ProductivityTileService::DrawInput input,
                                                 std::optional<QByteArray> depth,
                                                 std::optional<QByteArray> structure = std::nullopt)
{
    input.hasElevation = true;
    input.depthPng = std::move(depth);
    input.structurePng = std::move(structure);
    return input;
}

// SHA-1 of the decoded tile's size and RGBA bytes; "none" when nothing is drawn.
std::string pixelDigest(const std::optional<QByteArray>& png)
{
    if (!png)
        return "none";
    const auto image = PngCodec::decodeRgba8(*png);
    if (!image)
        return "not a PNG";
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(image->width) + 'x' + QByteArray::number(image->height));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(image->pixels.data()), qsizetype(image->pixels.size())));
    return hash.result().toHex().toStdString();
}

TEST(ProductivityRenderReferenceTest, PixelsMatchTheReference)
{
    struct Row {
        const char* name;
        std::function<ProductivityTileService::DrawInput()> input;
        const char* digest;
    };
    const QByteArray elevation = elevationTile(256, 256);
    const Row rows[] = {
        // Near 25° N the search radius is held at 1 pixel.
        {"visual, structure from the depth tile",
         [&] { return withElevation(fixtureInput(6, 20, 27, false), elevation); },
         "e58b9e95ae26cbe609cb39e41340dd19c7a87bd9"},
        {"data, structure from the depth tile", [&] { return withElevation(fixtureInput(6, 20, 27, true), elevation); },
         "9fcae3e7fb65d56fca99c2d985219346a020dd7f"},
        {"visual without elevation", [&] { return fixtureInput(6, 20, 27, false); },
         "6e9741b06d6f5fca24d01d1cc92cb840005954b7"},
        {"data at zoom 7 near 77° N (search radius about 5 pixels)",
         [&] { return withElevation(fixtureInput(7, 40, 20, true), elevation); },
         "d1862361f7fd42233ec14719bc71dba5910abc0c"},
        {"zoom 5 near 81° N", [&] { return withElevation(fixtureInput(5, 10, 3, true), elevation); },
         "43acb3daf52e3b53eab2ac400291d37ac92f8cb6"},
        {"zoom 4 (depth only)", [&] { return withElevation(fixtureInput(4, 5, 6, true), elevation); },
         "23448b574b15e9577d115850c25df6b17f9dc75c"},
        {"zoom 8 with its own structure tile",
         [&] { return withElevation(fixtureInput(8, 101, 61, true), elevation, elevationTile(256, 256, 5)); },
         "2f4e11cdec827a8f655c082c115a420faf9b67ab"},
        {"zoom 8 whose structure tile is missing",
         [&] { return withElevation(fixtureInput(8, 101, 61, true), elevation); },
         "23448b574b15e9577d115850c25df6b17f9dc75c"},
        {"zoom 11 reading ancestors 2 and 4 levels up",
         [&] { return withElevation(fixtureInput(11, 1031, 701, false), elevation, elevationTile(256, 256, 3)); },
         "7dd1163c01a1db3ab333a894ac077281826801d3"},
        {"elevation tile that is no PNG",
         [&] { return withElevation(fixtureInput(6, 20, 27, true), QByteArray("not a png")); },
         "cbbe938eaab28b5f55f195541dfe6e2263443d2b"},
        {"missing elevation tile", [&] { return withElevation(fixtureInput(6, 20, 27, true), std::nullopt); },
         "cbbe938eaab28b5f55f195541dfe6e2263443d2b"},
        {"elevation tile of 200 × 90 pixels",
         [&] { return withElevation(fixtureInput(6, 20, 27, true), elevationTile(200, 90)); },
         "070204c24902ad897c18b7b70cde01fdebc4852b"},
        {"elevation tile of one pixel, whose pixel scores high",
         [&] {
             auto input = withElevation(fixtureInput(6, 20, 27, true), elevationTile(1, 1, 0, 4000));
             input.sstPng = rampTile(256, 256, 45'000, 54'000, 1, 0, 5, 3, 89);
             input.chlPng = rampTile(256, 256, 25'000, 40'000, 0, 1, 3, 11, 101);
             input.aggPng = rampTile(256, 256, 65'535, 0, 1, 1, 17, 2, 83);
             return input;
         },
         "2e5ab5c476a82f2e72796da1bdc7c4f6ee9092a6"},
        {"inland water (Great Lakes)", [&] { return withElevation(fixtureInput(6, 17, 23, false), elevation); },
         "17373e875e9659b66849f98b7f5d7e7b84af5718"},
        {"species range across the tile, temperature tile of 200 × 230 pixels",
         [&] {
             auto input = withElevation(fixtureInput(6, 20, 27, false), elevation);
             input.range = &fixtureRange();
             input.sstPng = rampTile(200, 230, 36'000, 54'000, 1, 0, 5, 3, 89);
             return input;
         },
         "c708140b899b4c1a0308c835aac8e7c8d12800b6"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pixelDigest(ProductivityTileService::drawTile(row.input())), row.digest) << row.name;
}

} // namespace
