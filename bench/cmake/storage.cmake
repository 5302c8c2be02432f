kelvara_add_bench(NAME bench_storage SOURCES storage/storage_bench.cpp)
