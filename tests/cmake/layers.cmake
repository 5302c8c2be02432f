kelvara_add_test(NAME layers_tests LABEL layers LIBS kelvara_tiles_test_support SOURCES
  core/data/models/habitat_envelope_test.cpp
  core/data/services/tiles/layers/upstream_tile_urls_test.cpp
  core/data/services/tiles/layers/layer_telemetry_test.cpp
  core/data/services/tiles/layers/raster_layer_table_test.cpp
  core/data/services/tiles/layers/point_decoders_test.cpp
  core/data/services/tiles/layers/layers_end_to_end_test.cpp
  core/data/services/tiles/layers/tile_reads_test.cpp
  core/data/services/tiles/layers/depth_readout_demo_test.cpp
  core/ui/map/view_models/range_mask_view_model_test.cpp)
