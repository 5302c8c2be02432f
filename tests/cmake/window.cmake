# The desktop window: the map container against a fake web host, start-up with recording fakes,
# the update layer against a loopback feed, the root window.
kelvara_add_test(NAME window_tests LABEL window LIBS kelvara_app SOURCES
  app/map/fake_map_web_host.h
  app/map/recording_map_model.h
  app/map/desktop_map_container_test.cpp
  app/startup/startup_sequence_test.cpp
  app/startup/feed_update_framework_test.cpp
  app/shell/kelvara_app_test.cpp)

# The container over a real QWebEngineView with stub pages: the channel bridge, script results,
# the stale-style rule. Qt WebEngine as root needs its sandbox off.
kelvara_add_test(NAME window_webengine_tests LABEL window LIBS kelvara_app TIMEOUT 180 SOURCES
  app/map/recording_map_model.h
  app/map/web_engine_map_host_test.cpp)

# End to end: the kelvara program against the local demo environment under Xvfb, judged by the
# pixels of a screen grab (tools/demo/chart_session.py drives it).
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME window_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/chart_end_to_end_test.py -v)
set_tests_properties(window_end_to_end PROPERTIES LABELS window TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")

# The demo environment's tiles, forecasts, team services and deployment file (node:test).
find_program(KELVARA_NODE node REQUIRED)
add_test(NAME window_demo_tiles
  COMMAND ${KELVARA_NODE} --test --test-reporter=spec ${CMAKE_CURRENT_SOURCE_DIR}/tools/demo/
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(window_demo_tiles PROPERTIES LABELS window TIMEOUT 120
  ENVIRONMENT "KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")

# End to end: a stored TCP instrument source served by socat on loopback; the AIS vessels it
# reports are drawn on the real chart (judged by the pixels of a screen grab).
find_program(KELVARA_SOCAT socat REQUIRED)
add_test(NAME window_ais_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/ais_vessels_end_to_end_test.py -v)
set_tests_properties(window_ais_end_to_end PROPERTIES LABELS window TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")

# End to end: the settings tab opened from the drawer; a unit changed there is stored and shown.
add_test(NAME window_settings_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/settings_end_to_end_test.py -v)
set_tests_properties(window_settings_end_to_end PROPERTIES LABELS window TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")

# End to end: started in Arabic, the drawer comes in from the left with its entries mirrored, a
# point sheet puts its coordinates at the right and its distance at the left, and the pickers'
# row stays left to right; the same run in English keeps everything left to right.
add_test(NAME window_right_to_left_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/right_to_left_end_to_end_test.py -v)
set_tests_properties(window_right_to_left_end_to_end PROPERTIES LABELS window TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
