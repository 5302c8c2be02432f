kelvara_add_test(NAME colour_table_tests LABEL colour-tables LIBS kelvara_tiles_test_support SOURCES
  core/data/services/tiles/conversion/mask_colour_tables_test.cpp)
