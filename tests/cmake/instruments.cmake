# Ship instruments: source records, framing, GNSS and AIS decoding, links, hub and vessel table.
kelvara_add_test(NAME instruments_tests LABEL instruments SOURCES
  core/data/services/instruments/models/nmea_source_config_test.cpp
  core/data/services/instruments/models/nav_failover_matrix_test.cpp
  core/data/services/instruments/models/vessel_table_test.cpp
  core/data/services/instruments/framing/nmea_sentence_test.cpp
  core/data/services/instruments/framing/nmea_line_framer_test.cpp
  core/data/services/instruments/nmea/gnss_position_parser_test.cpp
  core/data/services/instruments/ais/ais_parser_test.cpp
  core/data/services/instruments/links/nmea_stream_service_test.cpp
  core/data/services/instruments/links/nmea_instrument_hub_test.cpp
  core/data/services/instruments/ais/ais_service_test.cpp
  core/data/services/instruments/nmea_source_store_test.cpp)

# The instruments session on its own.
kelvara_add_test(NAME instruments_session_tests LABEL instruments SOURCES
  core/data/services/instruments/instruments_session_test.cpp)

# The same log through real peers (socat over TCP and UDP on loopback).
kelvara_add_test(NAME instruments_end_to_end_tests LABEL instruments SOURCES
  core/data/services/instruments/instruments_end_to_end_test.cpp)

# kelvara-nmea-replay against its expected output and against gpsd's gpsdecode on the same log.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME instruments_replay_matches_gpsdecode
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/tools/nmea_replay/check_replay.py
          $<TARGET_FILE:kelvara-nmea-replay>
          ${CMAKE_CURRENT_SOURCE_DIR}/core/data/services/instruments/fixtures/harbour.log
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/nmea_replay)
set_tests_properties(instruments_replay_matches_gpsdecode PROPERTIES LABELS instruments TIMEOUT 120)

# Replays of the instrument fuzz corpora (seeds and every input a fuzzing run kept) under
# AddressSanitizer and UBSan: each input runs once through the code scripts/fuzz drives.
include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/sources.cmake)
set(KELVARA_INSTRUMENTS_REPLAY_SOURCES ${KELVARA_FUZZ_INSTRUMENTS_SOURCES})
list(TRANSFORM KELVARA_INSTRUMENTS_REPLAY_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
foreach(target IN LISTS KELVARA_FUZZ_INSTRUMENTS_TARGETS)
  add_executable(instruments_replay_${target} fuzz/${target}_fuzzer.cpp fuzz/replay_main.cpp
                 ${KELVARA_INSTRUMENTS_REPLAY_SOURCES})
  target_include_directories(instruments_replay_${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(instruments_replay_${target} PRIVATE ${KELVARA_WARNINGS} -fsanitize=address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(instruments_replay_${target} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(instruments_replay_${target} PRIVATE Qt6::Core)
  add_test(NAME instruments_fuzz_corpus_${target}
           COMMAND instruments_replay_${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(instruments_fuzz_corpus_${target} PROPERTIES LABELS instruments TIMEOUT 300
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
