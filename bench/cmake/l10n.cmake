kelvara_add_bench(NAME bench_l10n SOURCES l10n/catalogue_bench.cpp)
