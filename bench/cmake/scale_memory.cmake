# Memory given back after an AIS flood and a burst of large tile conversions (run by
# bench/scale/memory.sh, not a Google Benchmark: it measures the resident size around bursts).
kelvara_add_bench(NAME scale_memory_probe SOURCES scale/memory_probe.cpp)
