# The converter sources the fuzz targets and their corpus replays compile themselves, with
# sanitizers, instead of linking the uninstrumented kelvara_core.
set(KELVARA_FUZZ_TILE_SOURCES
  core/data/services/tiles/conversion/png_codec.cpp
  core/data/services/tiles/conversion/color_ramp.cpp
  core/data/services/tiles/conversion/tile_palettes.cpp
  core/data/services/tiles/conversion/tile_decoder.cpp
  core/data/services/tiles/conversion/tile_decoder_table.cpp
  core/data/services/tiles/conversion/tile_colorizer_table.cpp
  core/data/services/tiles/conversion/tile_colorizer.cpp
  core/data/services/tiles/conversion/mask_color_table_cache.cpp
  core/data/services/tiles/conversion/uint16_tile_colorizer.cpp
  core/data/services/tiles/conversion/current_velocity_tile_colorizer.cpp
  core/utils/half_float.cpp
  core/data/services/tiles/conversion/terrain_dem_tile_service.cpp)
set(KELVARA_FUZZ_TARGETS png_codec tile_converter)
