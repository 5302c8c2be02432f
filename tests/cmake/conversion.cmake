kelvara_add_test(NAME conversion_tests LABEL conversion SOURCES
  core/data/services/tiles/png_codec_test.cpp)
