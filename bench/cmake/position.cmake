# Own position: fusion line rate and the breadcrumb track at its cap (Google Benchmark).
kelvara_add_bench(NAME bench_position SOURCES position/position_bench.cpp)
