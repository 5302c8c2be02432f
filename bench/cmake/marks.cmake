kelvara_add_bench(NAME bench_marks SOURCES marks/marks_bench.cpp)
