# The AIS view model and the vessel sheet's texts, the heads-up display's view model and
# readouts, and their views on the offscreen platform.
kelvara_add_test(NAME vessels_tests LABEL vessels LIBS kelvara_app Qt6::Test SOURCES
  core/ui/navigation/view_models/ais_view_model_test.cpp
  core/ui/navigation/view_models/heads_up_display_view_model_test.cpp
  core/ui/instruments/view_models/vessel_details_test.cpp
  core/ui/navigation/views/vessel_and_hud_views_test.cpp)

# The demo boat and fleet (tools/demo/demo_fleet.js) decoded by the instruments' own decoders
# through kelvara-nmea-replay, also over loopback TCP (node:test).
find_program(KELVARA_NODE node REQUIRED)
add_test(NAME vessels_demo_fleet
  COMMAND ${KELVARA_NODE} --test --test-reporter=spec ${CMAKE_CURRENT_SOURCE_DIR}/tools/demo_fleet/
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(vessels_demo_fleet PROPERTIES LABELS vessels TIMEOUT 120
  ENVIRONMENT "KELVARA_NMEA_REPLAY=$<TARGET_FILE:kelvara-nmea-replay>")

# End to end: the kelvara program against the demo environment with its boat and fleet under
# Xvfb: the chart flies to the boat, a click on a vessel opens its sheet with its name, the
# heads-up display shows the feed's speed (pixels and the accessible-text log hook).
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME vessels_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/vessels_and_hud_end_to_end_test.py -v)
set_tests_properties(vessels_end_to_end PROPERTIES LABELS vessels TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
