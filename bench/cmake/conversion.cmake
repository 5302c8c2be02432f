# Tile conversion: PNG floor, kernels, whole conversions, and the libvips / GDAL anchors.
kelvara_add_bench(NAME bench_conversion SOURCES conversion/conversion_bench.cpp)
pkg_check_modules(VIPS IMPORTED_TARGET vips)
if(VIPS_FOUND)
  target_link_libraries(bench_conversion PRIVATE PkgConfig::VIPS)
  target_compile_definitions(bench_conversion PRIVATE KELVARA_HAVE_VIPS=1)
endif()
