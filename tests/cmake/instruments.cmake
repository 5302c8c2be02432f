# Ship instruments: source records, framing, GNSS and AIS decoding, links, hub and vessel table.
kelvara_add_test(NAME instruments_tests LABEL instruments SOURCES
  core/data/models/nmea_source_config_test.cpp
  core/data/models/nav_failover_matrix_test.cpp
  core/data/models/vessel_table_test.cpp
  core/data/services/instruments/framing/nmea_sentence_test.cpp
  core/data/services/instruments/framing/nmea_line_framer_test.cpp
  core/data/services/instruments/nmea/gnss_position_parser_test.cpp
  core/data/services/instruments/ais/ais_parser_test.cpp
  core/data/services/instruments/links/nmea_stream_service_test.cpp
  core/data/services/instruments/nmea_instrument_hub_test.cpp
  core/data/services/instruments/ais/ais_service_test.cpp
  core/data/services/instruments/nmea_source_store_test.cpp)
