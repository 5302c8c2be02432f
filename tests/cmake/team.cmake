kelvara_add_test(NAME team_tests LABEL team SOURCES
  core/utils/utc_time_test.cpp)
