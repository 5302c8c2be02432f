# Vessel-table updates with 2,000 vessels (Google Benchmark); bench/instruments/run.sh adds the
# decode rates of kelvara-nmea-replay against gpsdecode.
kelvara_add_bench(NAME bench_instruments SOURCES instruments/vessel_table_bench.cpp)
