# The chart's layer and date pickers and the reticle button: dates from locale skeletons through
# ICU, the pickers' tables and taps against the real map view model, and the widgets offscreen
# with QTest input.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME map_pickers_tests LABEL map-pickers LIBS Qt6::Test SOURCES
  core/l10n/skeleton_date_format_test.cpp
  core/ui/map/view_models/layer_picker_state_test.cpp
  core/ui/map/view_models/date_picker_state_test.cpp
  core/ui/map/views/map_pickers_widget_test.cpp)

# End to end: the kelvara program against the local demo environment under Xvfb; choosing
# chlorophyll recolours the chart (judged by the pixels of screen grabs) and a slot two days back
# makes the tile proxy fetch that day's tiles (judged by the demo server's request log).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME map_pickers_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/pickers_end_to_end_test.py -v)
set_tests_properties(map_pickers_end_to_end PROPERTIES LABELS map-pickers TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
