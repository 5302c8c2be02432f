# Telemetry: the cost of recording a span on the caller, encoding a batch and appending to a full
# offline buffer.
kelvara_add_bench(NAME bench_telemetry SOURCES telemetry/telemetry_bench.cpp)
