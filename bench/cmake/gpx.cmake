kelvara_add_bench(NAME bench_gpx SOURCES gpx/gpx_bench.cpp)
