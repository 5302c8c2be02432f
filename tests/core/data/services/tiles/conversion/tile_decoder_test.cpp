/*
 * Checks the sst_f and chl_log10 decoders, which turn palette colours back into values. transcode
 * stores a value as a 16-bit code in red and green, decodePointValue reads such a code back, and
 * colorize repaints the source over a mask. The expected results tie these steps together, from
 * the table's ranges through colour lookup to the round trip at the end.
 */
#include "core/data/services/tiles/conversion/tile_decoder_table.h"

#include "tests/core/data/services/tiles/support/tile_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TileFixtures;

namespace {

const TileDecoder& sst()
{
    return *kTileDecoders.find(u"sst_f");
}
const TileDecoder& chl()
{
    return *kTileDecoders.find(u"chl_log10");
}

// u as the value tile stores it: round half away from zero of the position in the range.
Rgba valuePixel(double encoded, double min, double max)
{
    // For 57.5 in 32..90 this is 25.5 / 58 × 65535 = 28812.8, rounded to 28813 and stored as (112,
    // 141).
    const int u = int(std::round((encoded - min) / (max - min) * 65535.0));
    return {u >> 8, u & 255, 0, 255};
}

TEST(TileDecoder, TableHoldsBothDecodersWithTheirRanges)
{
    EXPECT_EQ(kTileDecoders.ids(), (QStringList{"sst_f", "chl_log10"}));
    EXPECT_EQ(kTileDecoders.find(u"xyz"), nullptr);
    EXPECT_EQ(sst().encodingMin(), 32);
    EXPECT_EQ(sst().encodingMax(), 90);
    EXPECT_EQ(chl().encodingMin(), -3);
    EXPECT_EQ(chl().encodingMax(), 1.3222192947339193);
    EXPECT_EQ(sst().version(), 15);
    EXPECT_EQ(chl().version(), 15);
    EXPECT_EQ(sst().stops().size(), 215u);
    EXPECT_EQ(chl().stops().size(), 255u);
}

TEST(TileDecoder, LogDomainUsesTheWrittenOutForm)
{
    // The last digits matter, since EXPECT_EQ compares doubles exactly. log10(0.001) lands just
    // above the chl minimum of -3 and log10(21) just below its maximum, so both palette ends stay
    // inside the range.
    EXPECT_EQ(EncodingDomain::log10(0.001), -2.9999999999999996);
    EXPECT_EQ(EncodingDomain::log10(21), 1.322219294733919);
}

struct TranscodeCase {
    const char* name;
    const TileDecoder& decoder;
    Rgba source;
    Rgba expected;
};

TEST(TileDecoder, TranscodesPixelsToSixteenBitValues)
{
    const Rgba clear = {0, 0, 0, 0};
    // 89.6 is 57.6 / 58 of the sst range, which rounds to 65083 = 254 × 256 + 59. Colours off the
    // palette come out clear instead of taking a far-off value, and so does any alpha below 250.
    const std::vector<TranscodeCase> cases = {
        {"sst first entry", sst(), {43, 0, 26, 255}, {0, 0, 0, 255}},
        {"sst last entry 89.6", sst(), {107, 2, 0, 255}, {254, 59, 0, 255}},
        {"chl floor 0.001 just inside", chl(), {147, 0, 108, 255}, {0, 0, 0, 255}},
        {"chl top 21.0", chl(), {105, 0, 0, 255}, {255, 255, 0, 255}},
        {"cell centre nearest 57.5, not pixel-nearest 57.2", sst(), {40, 120, 201, 255}, valuePixel(57.5, 32, 90)},
        {"cell of 32.1", sst(), {44, 1, 27, 255}, valuePixel(32.1, 32, 90)},
        {"white has no value", sst(), {255, 255, 255, 255}, clear},
        {"black has no value", sst(), {0, 0, 0, 255}, clear},
        {"grey has no value", sst(), {100, 100, 100, 255}, clear},
        {"orange off palette", sst(), {250, 200, 10, 255}, clear},
        {"alpha 249 has no value", sst(), {43, 0, 26, 249}, clear},
        {"alpha 250 counts", sst(), {43, 0, 26, 250}, {0, 0, 0, 255}},
    };
    std::vector<Rgba> sources;
    for (const TranscodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = c.decoder.transcode(rgbaRow({c.source}));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(pixelsOf(*out), std::vector<Rgba>{c.expected});
    }
}

TEST(TileDecoder, IndexedSourcesDecodeLikeTheirColours)
{
    // A 4×4 palette tile with tRNS, the shape the imagery endpoint sends.
    const std::vector<Rgba> palette = {{43, 0, 26, 255}, {107, 2, 0, 255}, {45, 156, 233, 128}, {0, 0, 0, 0}};
    const auto out = sst().transcode(indexedTile(palette));
    ASSERT_TRUE(out.has_value());
    const std::vector<Rgba> pixels = pixelsOf(*out);
    ASSERT_EQ(pixels.size(), 16u);
    // Each row repeats the four palette entries in order. The third is a real sst colour, but its
    // alpha of 128 is too low to count.
    for (std::size_t i = 0; i < 16; i += 4) {
        EXPECT_EQ(pixels[i], (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(pixels[i + 1], (Rgba{254, 59, 0, 255}));
        EXPECT_EQ(pixels[i + 2], (Rgba{0, 0, 0, 0}));
        EXPECT_EQ(pixels[i + 3], (Rgba{0, 0, 0, 0}));
    }
}

TEST(TileDecoder, LooksUpValuesThroughExactColoursThenCells)
{
    // (40, 120, 200) is an exact palette colour and gives 57.2. One step more in blue misses it
    // and falls back to the cell, whose centre is nearest to the entry for 57.5, so a tiny colour
    // change can move the value.
    EXPECT_EQ(sst().lookupValue(40, 120, 201, 255), 57.5);
    EXPECT_EQ(sst().lookupValue(40, 120, 200, 255), 57.2);
    EXPECT_EQ(sst().lookupValue(44, 1, 27, 255), 32.1);
    EXPECT_EQ(chl().lookupValue(147, 0, 108, 255), 0.001);
    EXPECT_FALSE(sst().lookupValue(43, 0, 26, 0).has_value());
}

struct ColorizeCase {
    const char* name;
    Rgba source;
    Rgba expected;
};

TEST(TileDecoder, ColorizeStretchesTheMaskOverThePalette)
{
    // With the mask 50..70, 60.2 lies 0.51 of the way along, so it is painted with the colour at
    // 32 + 0.51 × 58 = 61.58. In the same way 69.9 goes to 89.71.
    const std::vector<ColorizeCase> cases = {
        {"60.2 F painted at 61.58", {45, 156, 233, 255}, {48, 172, 244, 255}},
        {"49.7 below mask", {31, 44, 115, 255}, {0, 0, 0, 0}},
        {"70.2 above mask", {208, 239, 0, 255}, {0, 0, 0, 0}},
        {"50.0 takes the first colour", {31, 46, 118, 255}, {43, 0, 26, 255}},
        {"69.9 painted at 89.71 takes the last", {197, 236, 0, 255}, {107, 2, 0, 255}},
        {"no value stays clear", {255, 255, 255, 255}, {0, 0, 0, 0}},
    };
    for (const ColorizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = sst().colorize(rgbaRow({c.source}), 50, 70);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(pixelsOf(*out), std::vector<Rgba>{c.expected});
    }
}

TEST(TileDecoder, UnusableMaskGivesTheInputBackAndNonPngGivesNothing)
{
    const QByteArray tile = rgbaRow({{45, 156, 233, 255}});
    // Equal, reversed, non-positive for a logarithm and NaN limits all return the input bytes
    // unchanged.
    EXPECT_EQ(sst().colorize(tile, 60, 60), tile);
    EXPECT_EQ(sst().colorize(tile, 70, 50), tile);
    EXPECT_EQ(chl().colorize(tile, 0, 5), tile);
    EXPECT_EQ(sst().colorize(tile, NAN, 5), tile);

    for (const QByteArray& junk :
         {QByteArray("<html>502</html>"), QByteArray("\xff\xd8\xff\xe0 jpeg"), tile.left(40)}) {
        EXPECT_FALSE(sst().transcode(junk).has_value());
        EXPECT_FALSE(sst().colorize(junk, 50, 70).has_value());
        // Even an unusable mask does not hand junk back, so the input must be known to decode
        // before the mask shortcut is taken.
        EXPECT_FALSE(sst().colorize(junk, 60, 60).has_value());
    }
}

TEST(TileDecoder, PointDecodeReadsTranscodedPixelsBack)
{
    // The top chl code goes through a power of ten, so it returns 21 with a rounding tail, while
    // sst is linear and gives exactly 90.
    EXPECT_EQ(chl().decodePointValue(255, 255, 255), 21.000000000000014);
    EXPECT_EQ(sst().decodePointValue(255, 255, 255), 90.0);
    EXPECT_EQ(chl().decodePointValue(0, 0, 255), 0.001);
    EXPECT_EQ(sst().decodePointValue(0, 0, 255), 32.0);
    // The third argument is alpha, and 0 means no value whatever the code says.
    EXPECT_FALSE(sst().decodePointValue(12, 34, 0).has_value());
    EXPECT_FALSE(chl().decodePointValue(255, 255, 0).has_value());
    // 89.6 °F went to u = 65083; reading it back lands within one step (58 / 65535) of it.
    EXPECT_NEAR(*sst().decodePointValue(254, 59, 255), 89.6, 58.0 / 65535);
}

} // namespace
