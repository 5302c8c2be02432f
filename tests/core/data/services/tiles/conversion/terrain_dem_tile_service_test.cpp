/*
 * Checks how renderTile treats terrain PNGs, by rendering small fixture tiles and comparing bytes,
 * decoded pixels or the PNG colour type. Visible pixels that pack to less than 100000 are raised
 * to it, and input that is not a PNG gives no result.
 */
#include "core/data/services/tiles/conversion/terrain_dem_tile_service.h"

#include "tests/core/data/services/tiles/support/tile_fixtures.h"

#include <gtest/gtest.h>

using namespace TileFixtures;

namespace {

TEST(TerrainDemTileService, AllLandTileComesBackByteForByte)
{
    const QByteArray land = rgbaRow({{1, 134, 160, 255}, {2, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}});
    EXPECT_EQ(TerrainDemTileService::renderTile(land), land);
}

TEST(TerrainDemTileService, FlattensPixelsBelowSeaLevel)
{
    // v = R × 65536 + G × 256 + B: 99999 is (1, 134, 159), 100000 is (1, 134, 160).
    const QByteArray tile = rgbaRow(
        {{1, 134, 159, 255}, {1, 134, 160, 255}, {0, 0, 0, 0}, {0, 10, 0, 128}, {1, 134, 161, 255}});
    const auto out = TerrainDemTileService::renderTile(tile);
    ASSERT_TRUE(out.has_value());
    // (0, 10, 0) packs to 2560, so its colour is raised while its alpha stays 128. (0, 0, 0, 0) is
    // lower still but keeps its bytes, because alpha 0 exempts it.
    EXPECT_EQ(pixelsOf(*out),
              (std::vector<Rgba>{
                  {1, 134, 160, 255}, {1, 134, 160, 255}, {0, 0, 0, 0}, {1, 134, 160, 128}, {1, 134, 161, 255}}));
}

TEST(TerrainDemTileService, ThreeChannelTileWithOneSeaPixelIsWrittenAsRgba)
{
    const QByteArray rgb = rgbRow({{1, 200, 0, 0}, {0, 5, 5, 0}});
    // PNG colour type 2 is RGB and 6 is RGBA.
    ASSERT_EQ(PngCodec::readInfo(rgb)->colorType, 2);
    const auto out = TerrainDemTileService::renderTile(rgb);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(PngCodec::readInfo(*out)->colorType, 6);
    EXPECT_EQ(pixelsOf(*out), (std::vector<Rgba>{{1, 200, 0, 255}, {1, 134, 160, 255}}));
}

TEST(TerrainDemTileService, NonPngGivesNothing)
{
    EXPECT_FALSE(TerrainDemTileService::renderTile(QByteArray("<html>404</html>")).has_value());
    EXPECT_FALSE(TerrainDemTileService::renderTile(QByteArray()).has_value());
}

} // namespace
