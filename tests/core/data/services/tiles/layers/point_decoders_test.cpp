/*
 * Feeds single pixels, given as byte values, straight into the static decoders of the value and
 * depth services, with no tile, proxy or network involved. A value decoder turns four bytes into a
 * result or into nothing when the pixel holds no data, and withRange then marks a result that sits
 * at an end of its range. Clarity is checked on the same bytes as the plain 32-bit float, and
 * current speed on pairs of half floats. The functions that pick a tile zoom from the map zoom are
 * checked as well.
 */
#include "core/data/services/tiles/layers/data_point_value_service.h"
#include "core/data/services/tiles/layers/depth_point_value_service.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PointDecoders, Uint16InRedGreenWithRangeStatus)
{
    // A value layer whose decoder and encoding range both run from 28 to 42.
    const ValueRange range{28, 42};
    // Alpha 255 makes this a real reading of 0, the bottom of the encoding, and not a gap. The
    // decoder itself sets no range status; withRange does, and a value equal to the limit already
    // counts as below.
    const auto low = DataPointValueService::decodeUint16InRG(0, 0, 0, 255, 28, 42);
    ASSERT_TRUE(low.has_value());
    EXPECT_EQ(low->withRange(range), (DataPointResult{28, DataPointRangeStatus::below, 28}));
    const auto high = DataPointValueService::decodeUint16InRG(255, 255, 0, 255, 28, 42);
    ASSERT_TRUE(high.has_value());
    EXPECT_EQ(high->withRange(range), (DataPointResult{42, DataPointRangeStatus::above, 42}));
    // 0x8000 / 65535 of the way: strictly inside, unchanged.
    const auto mid = DataPointValueService::decodeUint16InRG(128, 0, 0, 255, 28, 42);
    ASSERT_TRUE(mid.has_value());
    // About 35.0001.
    EXPECT_DOUBLE_EQ(mid->value, 28 + 32768.0 / 65535.0 * 14);
    EXPECT_EQ(mid->withRange(range), *mid);
    EXPECT_EQ(mid->withRange(std::nullopt), *mid);

    // With alpha 0 there is no data, whatever red and green hold.
    EXPECT_EQ(DataPointValueService::decodeUint16InRG(255, 255, 0, 0, 28, 42), std::nullopt);
    // An infinite upper end makes the decoded value infinite, and that is given as nothing.
    EXPECT_EQ(DataPointValueService::decodeUint16InRG(1, 2, 0, 255, 0, INFINITY), std::nullopt);
}

TEST(PointDecoders, RangeStatusTexts)
{
    EXPECT_EQ(toString(DataPointRangeStatus::inRange), "DataPointRangeStatus.inRange");
    EXPECT_EQ(toString(DataPointRangeStatus::below), "DataPointRangeStatus.below");
    EXPECT_EQ(toString(DataPointRangeStatus::above), "DataPointRangeStatus.above");
    // NaN compares false with both limits, so it is marked neither below nor above.
    const DataPointResult nan{NAN};
    EXPECT_EQ(nan.withRange(ValueRange{0, 1}).status, DataPointRangeStatus::inRange);
}

TEST(PointDecoders, Float32AndClarity)
{
    // 0x40200000 is 2.5; the alpha byte is only the lowest byte of the number.
    const auto f = DataPointValueService::decodeFloat32(64, 32, 0, 0);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->value, 2.5);
    const auto clarity = DataPointValueService::decodeClarity(64, 32, 0, 0);
    ASSERT_TRUE(clarity.has_value());
    // About 1.667.
    EXPECT_DOUBLE_EQ(clarity->value, 2.5 / 1.5);

    struct Case {
        const char* name;
        int r, g, b, a;
    };
    // Only finite numbers above zero count as data. Negative zero has just its sign bit set and is
    // refused like plain zero. Infinity and NaN have all exponent bits set.
    const Case nothing[] = {
        {"all zero", 0, 0, 0, 0},       {"negative 2.5", 0xC0, 0x20, 0, 0}, {"negative zero", 0x80, 0, 0, 0},
        {"infinity", 0x7F, 0x80, 0, 0}, {"NaN", 0x7F, 0xC0, 0, 0},
    };
    for (const Case& c : nothing) {
        EXPECT_EQ(DataPointValueService::decodeFloat32(c.r, c.g, c.b, c.a), std::nullopt) << c.name;
        EXPECT_EQ(DataPointValueService::decodeClarity(c.r, c.g, c.b, c.a), std::nullopt) << c.name;
    }
}

TEST(PointDecoders, HalfFloatsAndCurrents)
{
    // The two bytes form a half float: one sign bit, five exponent bits, ten fraction bits. 0x3E00
    // has exponent 15, which stands for 2^0, and fraction 512 / 1024, so it is 1.5.
    struct Case {
        int high, low;
        double expected;
    };
    const Case cases[] = {
        {0x3C, 0x00, 1.0},
        {0xBC, 0x00, -1.0},
        {0x40, 0x00, 2.0},
        {0x3E, 0x00, 1.5},
        {0x00, 0x01, std::ldexp(1.0, -24)}, // smallest subnormal
        {0x7B, 0xFF, 65504.0},              // largest finite
        {0x7C, 0x00, 0.0},                  // infinity reads as 0
        {0xFC, 0x00, 0.0},                  // minus infinity
        {0x7E, 0x00, 0.0},                  // NaN
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataPointValueService::decodeF16(c.high, c.low), c.expected) << c.high << "," << c.low;

    // Each byte pair is one component, here 1 and 1, and the speed is the length of that vector.
    const auto speed = DataPointValueService::decodeCurrents(0x3C, 0x00, 0x3C, 0x00);
    ASSERT_TRUE(speed.has_value());
    EXPECT_DOUBLE_EQ(speed->value, std::sqrt(2.0));
    // Four zero bytes mean no data, so still water encoded this way is not told apart from a gap.
    EXPECT_EQ(DataPointValueService::decodeCurrents(0, 0, 0, 0), std::nullopt);
    // The sign of a component shows only direction, so -1 and 0 give a speed of 1.
    const auto eastOnly = DataPointValueService::decodeCurrents(0xBC, 0x00, 0, 0);
    ASSERT_TRUE(eastOnly.has_value());
    EXPECT_EQ(eastOnly->value, 1.0);
}

// The map zoom is rounded, with halves going up, and then held to the layer's limits: 3 to 6 for
// SST, 0 to 8 for currents. So 4.49 gives 4, 4.5 gives 5, and 7.5 becomes 8 but ends at 6 for SST.
TEST(PointDecoders, ReadoutZoomClamps)
{
    struct Case {
        const char* layer;
        double mapZoom;
        int expected;
    };
    const Case cases[] = {
        {"SST", 7.5, 6},  {"Currents", 7.5, 8}, {"SST", 1.2, 3},     {"Currents", 1.2, 1}, {"SST", 4.5, 5},
        {"SST", 4.49, 4}, {"Chl", 0, 3},        {"Currents", 12, 8}, {"Currents", -3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataPointValueService::readoutZoom(c.layer, c.mapZoom), c.expected) << c.layer << " " << c.mapZoom;
}

TEST(PointDecoders, DepthFromBathymetryPixels)
{
    // v = R·65536 + G·256 + B; depth = 16000 − 0.1·v, answered only above 0.
    EXPECT_EQ(DepthPointValueService::decodeDepth(2, 113, 0), std::nullopt); // v = 160000: 0 m
    // v = 16777215 would put the result far below zero, so there is no depth.
    EXPECT_EQ(DepthPointValueService::decodeDepth(255, 255, 255), std::nullopt);
    const auto oneMetre = DepthPointValueService::decodeDepth(2, 112, 246); // v = 159990
    ASSERT_TRUE(oneMetre.has_value());
    EXPECT_NEAR(*oneMetre, 1.0, 1e-9);                                  // 0.1 is not exact in binary
    const auto deep = DepthPointValueService::decodeDepth(1, 134, 160); // v = 100000
    ASSERT_TRUE(deep.has_value());
    EXPECT_NEAR(*deep, 6000.0, 1e-9);
    // Rounded like the readout zoom, but capped at 9.
    EXPECT_EQ(DepthPointValueService::depthZoom(12), 9);
    EXPECT_EQ(DepthPointValueService::depthZoom(0.4), 0);
    EXPECT_EQ(DepthPointValueService::depthZoom(8.5), 9);
}
