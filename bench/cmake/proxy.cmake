# Index load / clean-up of a full cache (Google Benchmark), and the proxy runner that
# bench/proxy/run.sh puts under wrk (not a benchmark itself, so not named bench_*).
kelvara_add_bench(NAME bench_proxy SOURCES proxy/proxy_cache_bench.cpp)
add_executable(proxy_bench_server proxy/proxy_bench_server.cpp)
target_compile_options(proxy_bench_server PRIVATE ${KELVARA_WARNINGS})
target_include_directories(proxy_bench_server PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(proxy_bench_server PRIVATE kelvara_core)
