kelvara_add_test(NAME conversion_tests LABEL conversion SOURCES
  core/data/services/tiles/png_codec_test.cpp
  core/data/services/tiles/tile_decoder_test.cpp
  core/data/services/tiles/tile_colorizer_test.cpp
  core/data/services/tiles/terrain_dem_tile_service_test.cpp
  core/data/services/tiles/converted_tile_keys_test.cpp)
