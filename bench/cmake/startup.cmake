# The map page and its tile proxy without the application, for the start-up benchmark's browser
# peer (bench/startup/run.sh; not a benchmark itself, so not named bench_*).
add_executable(startup_peer_page startup/startup_peer_page.cpp)
target_compile_options(startup_peer_page PRIVATE ${KELVARA_WARNINGS})
target_include_directories(startup_peer_page PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(startup_peer_page PRIVATE kelvara_core)
