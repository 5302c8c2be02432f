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
  core/data/services/tiles/conversion/uint16_tile_colorizer.cpp
  core/data/services/tiles/conversion/current_velocity_tile_colorizer.cpp
  core/utils/half_float.cpp
  core/data/services/tiles/conversion/terrain_dem_tile_service.cpp)
set(KELVARA_FUZZ_TARGETS png_codec tile_converter)

# The instrument decoders (framing, GNSS, AIS) and what they need; Qt Core only.
set(KELVARA_FUZZ_INSTRUMENTS_SOURCES
  core/utils/clock.cpp
  core/data/models/vessel_data.cpp
  core/data/services/instruments/framing/nmea_sentence.cpp
  core/data/services/instruments/framing/nmea_number.cpp
  core/data/services/instruments/framing/nmea_line_framer.cpp
  core/data/services/instruments/nmea/gnss_position_parser.cpp
  core/data/services/instruments/ais/ais_parser.cpp
  core/data/services/instruments/ais/ais_payload_bits.cpp)
set(KELVARA_FUZZ_INSTRUMENTS_TARGETS nmea_framing ais_parser)
