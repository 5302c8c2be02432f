# The account, team and instruments sections of the settings screen, on the offscreen platform
# over real view models and in-process peers.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME settings_sections_tests LABEL settings-sections LIBS Qt6::Test SOURCES
  core/ui/widgets/widget_test_support.h
  core/ui/account/views/account_sections_test.cpp)
kelvara_add_test(NAME instruments_sections_tests LABEL settings-sections LIBS Qt6::Test SOURCES
  core/ui/widgets/widget_test_support.h
  core/ui/instruments/views/instruments_settings_section_test.cpp)

# End to end: the kelvara program against the local demo environment under Xvfb and a private
# keyring: signing in with the code the demo prints, and a TCP source added in the settings that
# brings the own position onto the chart (judged by the pixels of screen grabs).
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KELVARA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME settings_sections_end_to_end
  COMMAND ${KELVARA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
          ${PROJECT_SOURCE_DIR}/tests/support/with_private_keyring.sh
          ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/app/e2e/account_instruments_end_to_end_test.py -v)
set_tests_properties(settings_sections_end_to_end PROPERTIES LABELS settings-sections TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "KELVARA_BINARY=$<TARGET_FILE:kelvara>;KELVARA_E2E_SHOT_DIR=${CMAKE_BINARY_DIR};KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
