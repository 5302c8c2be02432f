# The proxy alone in a process of its own, for the tests of open-file limits and memory.
add_executable(proxy_test_server core/data/services/tiles/proxy/proxy_test_server.cpp)
target_compile_options(proxy_test_server PRIVATE ${KELVARA_WARNINGS})
target_link_libraries(proxy_test_server PRIVATE kelvara_core)

kelvara_add_test(NAME proxy_tests LABEL proxy LIBS kelvara_tiles_test_support SOURCES
  core/data/services/tiles/upstream/tile_cache_test.cpp
  core/data/services/tiles/upstream/tile_fetcher_test.cpp
  core/data/services/tiles/upstream/upstream_body_decoder_test.cpp
  core/data/services/tiles/proxy/tile_proxy_cache_test.cpp
  core/data/services/tiles/proxy/http/tile_proxy_http_test.cpp
  core/data/services/tiles/proxy/http/tile_proxy_request_test.cpp
  core/data/services/tiles/proxy/tile_proxy_limits_test.cpp
  core/data/services/tiles/proxy/tile_proxy_router_test.cpp
  core/data/services/tiles/proxy/tile_proxy_service_test.cpp
  core/data/services/tiles/proxy/tile_proxy_upstream_test.cpp
  core/data/services/tiles/proxy/tile_route_handler_test.cpp
  core/data/services/tiles/proxy/tile_route_test.cpp)
target_compile_definitions(proxy_tests PRIVATE KELVARA_PROXY_TEST_SERVER="$<TARGET_FILE:proxy_test_server>")
add_dependencies(proxy_tests proxy_test_server)
