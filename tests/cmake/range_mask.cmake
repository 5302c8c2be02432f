# The range-mask controls: the value ↔ position arithmetic, the panel metrics, label dodging and
# thumb rules, the range picker's per-layer rules and the habitat editor's rows against the real
# map view model, and the sliders, picker and editor offscreen with pointer input.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME range_mask_tests LABEL range-mask LIBS Qt6::Test SOURCES
  core/ui/widgets/pickers/range_mask_math_test.cpp
  core/ui/map/view_models/range_mask_picker_logic_test.cpp
  core/ui/map/view_models/habitat_picker_logic_test.cpp
  core/ui/map/views/range_mask_picker_test.cpp)

# End to end: the kelvara program against the local demo environment under Xvfb; dragging the
# range start thumb masks more of the chart (judged by the pixels of screen grabs).
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME range_mask_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/range_mask_end_to_end_test.py -v)
set_tests_properties(range_mask_end_to_end PROPERTIES LABELS range-mask TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
