#include "core/data/services/tiles/conversion/converted_tile_keys.h"

#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"

#include <gtest/gtest.h>

namespace {

const QString kUrl = QStringLiteral("https://tiles.example.test/sst/3/2/1.png?layer=A&date=B");

TEST(ConvertedTileKeys, EachKindHasItsPrefixVersionAndRange)
{
    EXPECT_EQ(ConvertedTileKeys::transcode(*kTileDecoders.find(u"sst_f"), kUrl), "transcode://sst_f/v15::" + kUrl);
    EXPECT_EQ(ConvertedTileKeys::colorize(*kTileColorizers.find(u"sst_f"), 32, 90, kUrl),
              "colorize://sst_f/v15/32.0/90.0::" + kUrl);
    EXPECT_EQ(ConvertedTileKeys::colorize(*kTileColorizers.find(u"currents_speed"), 0.001, 2.5, kUrl),
              "colorize://currents_speed/v2/0.001/2.5::" + kUrl);
    EXPECT_EQ(ConvertedTileKeys::colorize(*kTileColorizers.find(u"dissolved_oxygen"), -0.3, 0.3, kUrl),
              "colorize://dissolved_oxygen/v6/-0.3/0.3::" + kUrl);
    EXPECT_EQ(ConvertedTileKeys::terrainDem(kUrl), "terrain-dem://v1::" + kUrl);
}

TEST(ConvertedTileKeys, TwoMaskRangesGiveTwoKeys)
{
    const TileColorizer& sla = *kTileColorizers.find(u"sla");
    EXPECT_NE(ConvertedTileKeys::colorize(sla, -0.3, 0.3, kUrl), ConvertedTileKeys::colorize(sla, -0.3, 0.4, kUrl));
    EXPECT_NE(ConvertedTileKeys::colorize(sla, 0.1, 0.3, kUrl), ConvertedTileKeys::colorize(sla, 0.3, 0.1, kUrl));
}

} // namespace
