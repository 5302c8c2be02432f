# The fish guide and the species previews, offscreen over the real chart view models.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME species_tests LABEL species LIBS kelvara_app Qt6::Test SOURCES
  core/ui/species/views/fish_guide_screen_test.cpp)

# The fish guide's preview and the information tab in the real window against the demo.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME species_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/guide_and_info_end_to_end_test.py -v)
set_tests_properties(species_end_to_end PROPERTIES LABELS species TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
