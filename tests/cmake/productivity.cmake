kelvara_add_test(NAME productivity_tests LABEL productivity LIBS kelvara_tiles_test_support SOURCES
  core/data/content/species_ranges_test.cpp
  core/data/services/tiles/productivity/bathymetric_structure_test.cpp
  core/data/services/tiles/productivity/pixel_job_lane_test.cpp
  core/data/services/tiles/productivity/productivity_render_reference_test.cpp
  core/data/services/tiles/productivity/productivity_route_handler_test.cpp
  core/data/services/tiles/productivity/productivity_scoring_service_test.cpp
  core/data/services/tiles/productivity/productivity_sources_test.cpp
  core/data/services/tiles/productivity/productivity_template_resolver_test.cpp
  core/data/services/tiles/productivity/productivity_tile_service_test.cpp)
