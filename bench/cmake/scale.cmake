# Real amounts of data through the real services (bench/scale/run.sh runs it): a Qt program over
# the test suite's loopback team backend and identity provider, so it is built with the tests.
if(TARGET kelvara_test_support)
  add_executable(bench_scale scale/scale_bench.cpp)
  target_compile_options(bench_scale PRIVATE ${KELVARA_WARNINGS})
  target_include_directories(bench_scale PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_scale PRIVATE kelvara_app kelvara_test_support)
endif()
