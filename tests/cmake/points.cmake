# The point sheet and the route bars: the distance texts of the point details view model, the
# point sheet against a loopback forecast server, the route builder bar and route sheet.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME points_tests LABEL points LIBS kelvara_app Qt6::Test SOURCES
  support/fake_navigation_services.h
  core/ui/marks/view_models/point_details_view_model_test.cpp
  core/ui/marks/views/point_details_sheet_test.cpp)

# End to end: the kelvara program against the local demo environment under Xvfb: the point sheet
# with the demo's forecast after a long press, and a route's distance in the builder bar.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME points_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/point_sheet_end_to_end_test.py -v)
set_tests_properties(points_end_to_end PROPERTIES LABELS points TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
