# The fish guide and the species previews, offscreen over the real chart view models.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME species_tests LABEL species LIBS kelvara_app Qt6::Test SOURCES
  core/ui/species/views/fish_guide_screen_test.cpp)
