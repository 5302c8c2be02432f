kelvara_add_test(NAME proxy_tests LABEL proxy LIBS kelvara_tiles_test_support SOURCES
  core/data/services/tiles/upstream/tile_cache_test.cpp
  core/data/services/tiles/upstream/tile_fetcher_test.cpp
  core/data/services/tiles/proxy/tile_proxy_cache_test.cpp
  core/data/services/tiles/proxy/http/tile_proxy_request_test.cpp
  core/data/services/tiles/proxy/tile_proxy_router_test.cpp
  core/data/services/tiles/proxy/tile_proxy_service_test.cpp
  core/data/services/tiles/proxy/tile_route_handler_test.cpp
  core/data/services/tiles/proxy/tile_route_test.cpp)
