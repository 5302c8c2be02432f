kelvara_add_test(NAME layers_tests LABEL layers SOURCES
  core/data/services/tiles/habitat_envelope_test.cpp
  core/data/services/tiles/upstream_tile_urls_test.cpp)
