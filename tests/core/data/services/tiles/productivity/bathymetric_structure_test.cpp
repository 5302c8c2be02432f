#include "core/data/services/tiles/productivity/bathymetric_structure.h"
#include "tests/core/data/services/tiles/productivity/productivity_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace productivity_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BathymetricStructureTest, DepthOfAPixelFollowsTheHeightEncoding)
{
    RgbaImage image = blankImage(4, 4);
    std::uint8_t* p = image.pixel(0, 0);
    // (1, 134, 160) is code 100000: height 0 m, so 6000 m below the reference surface.
    p[0] = 1;
    p[1] = 134;
    p[2] = 160;
    p[3] = 255;
    const DepthGrid depths(image);
    EXPECT_DOUBLE_EQ(*BathymetricStructure::sampleDepth(depths, 0, 0), 6000.0);
    // Transparent pixels and positions outside carry nothing.
    EXPECT_FALSE(BathymetricStructure::sampleDepth(depths, 1, 0));
    EXPECT_FALSE(BathymetricStructure::sampleDepth(depths, -1, 0));
    EXPECT_FALSE(BathymetricStructure::sampleDepth(depths, 4, 0));
    EXPECT_FALSE(BathymetricStructure::sampleDepth(depths, 0, 4));
}

TEST(BathymetricStructureTest, BilinearSampleReadsTheLastColumnAndNothingBeyond)
{
    RgbaImage image = flatDepth(100, 4, 4);
    putDepth(image, 3, 1, 300);
    putDepth(image, 3, 2, 300);
    const DepthGrid depths(image);
    // Exactly on the last column: that column is read twice, no interpolation past it.
    EXPECT_DOUBLE_EQ(*BathymetricStructure::sampleDepthBilinear(depths, 3.0, 1.5), 300.0);
    EXPECT_DOUBLE_EQ(*BathymetricStructure::sampleDepthBilinear(depths, 2.25, 1.0), 150.0);
    EXPECT_FALSE(BathymetricStructure::sampleDepthBilinear(depths, 3.0001, 1.0));
    EXPECT_FALSE(BathymetricStructure::sampleDepthBilinear(depths, -0.0001, 1.0));
    EXPECT_FALSE(BathymetricStructure::sampleDepthBilinear(depths, kNaN, 1.0));
}

TEST(BathymetricStructureTest, ReflectCoordFoldsAtBothEnds)
{
    struct Row {
        const char* name;
        double v;
        double maxIndex;
        double expected;
    };
    const Row rows[] = {
        {"inside", 4.5, 10, 4.5},      {"below zero", -1, 10, 1},          {"above max", 11, 10, 9},
        {"two folds", 25, 10, 5},      {"negative two folds", -25, 10, 5}, {"very large", 1e12 + 3, 10, 3},
        {"degenerate range", 3, 0, 0},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(BathymetricStructure::reflectCoord(row.v, row.maxIndex), row.expected) << row.name;
}

TEST(BathymetricStructureTest, ConfidenceFallsSmoothlyFrom500To2500Metres)
{
    struct Row {
        const char* name;
        double depth;
        std::optional<double> confidence;
    };
    const Row rows[] = {
        {"shallow", 120, 1.0},
        {"at 500 m", 500, 1.0},
        {"halfway", 1500, 0.5},
        // f = 0.25: 1 − 0.0625 × 2.5
        {"quarter way", 1000, 0.84375},
        {"at 2500 m", 2500, std::nullopt},
        {"abyss", 4000, std::nullopt},
    };
    for (const Row& row : rows) {
        const DepthGrid depths(flatDepth(row.depth, 16, 16));
        const auto signal = BathymetricStructure::signal(&depths, 7, 0, 8, 8);
        ASSERT_EQ(signal.has_value(), row.confidence.has_value()) << row.name;
        if (signal) {
            EXPECT_NEAR(signal->confidence, *row.confidence, 1e-12) << row.name;
            EXPECT_DOUBLE_EQ(signal->reliefScore, 0.0) << row.name;
        } else {
            EXPECT_DOUBLE_EQ(BathymetricStructure::factor(signal, 0.8), 1.0) << row.name;
        }
    }
}

TEST(BathymetricStructureTest, SearchRadiusFollowsGroundResolution)
{
    // Depth 100 m up to column 11, 300 m from column 12 on. A neighbour r pixels east of
    // column 10 samples 100 + (r − 1) × 200 m when 1 ≤ r ≤ 2.
    RgbaImage image = flatDepth(100, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 12; x < 32; ++x)
            putDepth(image, x, y, 300);
    const DepthGrid depths(image);

    // Zoom 7 at the equator: 156543.03392 ÷ 128 ≈ 1223 m per pixel, radius ≈ 1.2265 pixels.
    const double radius7 = 1500.0 / (156543.03392 / 128.0);
    const auto at7 = BathymetricStructure::signal(&depths, 7, 0, 10, 10);
    ASSERT_TRUE(at7);
    EXPECT_NEAR(radius7, 1.2265, 1e-4);
    EXPECT_NEAR(at7->reliefScore, (radius7 - 1.0) * 200.0 / 200.0, 1e-9);

    // Zoom 5: a pixel spans ~4892 m, so the radius is held at one pixel: column 11, flat.
    const auto at5 = BathymetricStructure::signal(&depths, 5, 0, 10, 10);
    ASSERT_TRUE(at5);
    EXPECT_DOUBLE_EQ(at5->reliefScore, 0.0);

    // Zoom 4 and below carry no structure at all.
    EXPECT_FALSE(BathymetricStructure::signal(&depths, 4, 0, 10, 10));
    EXPECT_FALSE(BathymetricStructure::signal(&depths, std::nullopt, 0, 10, 10));
    EXPECT_FALSE(BathymetricStructure::signal(nullptr, 7, 0, 10, 10));
}

TEST(BathymetricStructureTest, FactorFromReliefAndFloor)
{
    // A centre at 100 m whose neighbours one pixel away are all 200 m: 100 m of relief.
    RgbaImage relief = flatDepth(200, 16, 16);
    putDepth(relief, 8, 8, 100);
    putDepth(relief, 9, 8, 100);
    putDepth(relief, 8, 9, 100);
    putDepth(relief, 9, 9, 100);
    const DepthGrid reliefDepths(relief);
    const auto signal = BathymetricStructure::signal(&reliefDepths, 5, 0, 8, 8);
    ASSERT_TRUE(signal);
    EXPECT_DOUBLE_EQ(signal->confidence, 1.0);
    EXPECT_DOUBLE_EQ(signal->reliefScore, 0.5);

    // Only the 2 × 2 block around the centre is opaque: every neighbour sample is none.
    RgbaImage isolated = blankImage(16, 16);
    for (int y = 8; y <= 9; ++y)
        for (int x = 8; x <= 9; ++x)
            putDepth(isolated, x, y, 100);
    const DepthGrid isolatedDepths(isolated);
    const auto flat = BathymetricStructure::signal(&isolatedDepths, 5, 0, 8, 8);
    ASSERT_TRUE(flat);
    EXPECT_DOUBLE_EQ(flat->reliefScore, 0.0);

    struct Row {
        const char* name;
        std::optional<BathymetricStructure::Signal> signal;
        double floor;
        double expected;
    };
    const Row rows[] = {
        {"100 m relief, preset floor", signal, 0.8, 0.9},
        {"flat shallow bottom", flat, 0.8, 0.8},
        {"floor above 1 counts as 1", flat, 1.5, 1.0},
        {"floor below 0 counts as 0", flat, -0.5, 0.0},
        {"non-number floor counts as 1", flat, kNaN, 1.0},
        {"full relief", BathymetricStructure::Signal{1.0, 1.0}, 0.8, 1.0},
        {"half confidence", BathymetricStructure::Signal{0.5, 0.0}, 0.8, 0.9},
        {"no signal", std::nullopt, 0.8, 1.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(BathymetricStructure::factor(row.signal, row.floor), row.expected, 1e-12) << row.name;
}

TEST(BathymetricStructureTest, SourcePixelInAncestorTile)
{
    struct Row {
        int v, d, p;
        double expected;
    };
    const Row rows[] = {
        {7, 0, 42, 42.0},
        // Tile 5 is the right half of its parent: pixel 0's centre at 256.5 of 512 → 128.25.
        {5, 1, 0, 127.75},
        {4, 1, 255, 127.25},
        // Two levels up, tile 7 is the last quarter: (3 × 256 + 100.5) ÷ 4 − 0.5.
        {7, 2, 100, 216.625},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(BathymetricStructure::sourcePixelDouble(row.v, row.d, row.p), row.expected)
            << row.v << "/" << row.d << "/" << row.p;
}

} // namespace
