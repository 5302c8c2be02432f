# The converter sources the fuzz targets and their corpus replays compile themselves, with
# sanitizers, instead of linking the uninstrumented kelvara_core.
set(KELVARA_FUZZ_TILE_SOURCES
  core/data/services/tiles/png_codec.cpp
  core/data/services/tiles/color_ramp.cpp
  core/data/services/tiles/tile_palettes.cpp
  core/data/services/tiles/tile_decoder.cpp
  core/data/services/tiles/tile_decoder_table.cpp
  core/data/services/tiles/tile_colorizer_table.cpp
  core/data/services/tiles/tile_colorizer.cpp
  core/data/services/tiles/mask_color_table_cache.cpp
  core/data/services/tiles/uint16_tile_colorizer.cpp
  core/data/services/tiles/current_velocity_tile_colorizer.cpp
  core/utils/half_float.cpp
  core/data/services/tiles/terrain_dem_tile_service.cpp)
set(KELVARA_FUZZ_TARGETS png_codec tile_converter)
