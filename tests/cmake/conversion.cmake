kelvara_add_test(NAME conversion_tests LABEL conversion LIBS kelvara_tiles_test_support SOURCES
  core/data/services/tiles/conversion/png_codec_test.cpp
  core/data/services/tiles/conversion/png_writer_parity_test.cpp
  core/data/services/tiles/conversion/tile_decoder_test.cpp
  core/data/services/tiles/conversion/tile_colorizer_test.cpp
  core/data/services/tiles/conversion/terrain_dem_tile_service_test.cpp
  core/data/services/tiles/conversion/converted_tile_keys_test.cpp
  core/data/services/tiles/conversion/converted_tile_routes_test.cpp)

# Replays of the fuzz corpora (seeds and every input a fuzzing run kept) under AddressSanitizer:
# each input runs once through the same target code that scripts/fuzz drives with libFuzzer.
include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/sources.cmake)
list(TRANSFORM KELVARA_FUZZ_TILE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
foreach(target IN LISTS KELVARA_FUZZ_TARGETS)
  add_executable(conversion_replay_${target} fuzz/${target}_fuzzer.cpp fuzz/replay_main.cpp ${KELVARA_FUZZ_TILE_SOURCES})
  target_include_directories(conversion_replay_${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(conversion_replay_${target} PRIVATE ${KELVARA_WARNINGS} -fsanitize=address,undefined
                                                             -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(conversion_replay_${target} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(conversion_replay_${target} PRIVATE Qt6::Core ZLIB::ZLIB PkgConfig::SPNG PkgConfig::DEFLATE PkgConfig::ISAL)
  add_test(NAME conversion_fuzz_corpus_${target}
           COMMAND conversion_replay_${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(conversion_fuzz_corpus_${target} PROPERTIES LABELS conversion TIMEOUT 300
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
