# The map page: C++ builders of the page text and boot object (GoogleTest), the page scripts
# under node:test with a fake map library, and the built page end to end in headless Chromium.
kelvara_add_test(NAME map_page_tests LABEL map-page SOURCES
  core/ui/map/page/map_basemap_config_test.cpp
  core/ui/map/page/desktop_map_html_test.cpp
  core/ui/map/page/map_page_channel_test.cpp)

# Prints the page text the application builds; the browser tests load exactly that page.
add_executable(map_page_dump core/ui/map/page/map_page_dump.cpp)
target_compile_options(map_page_dump PRIVATE ${KELVARA_WARNINGS})
target_link_libraries(map_page_dump PRIVATE kelvara_core)

find_program(KELVARA_NODE node REQUIRED)
set(_kelvara_page_tests ${CMAKE_CURRENT_SOURCE_DIR}/core/ui/map/page)

add_test(NAME map_page_scripts
  COMMAND ${KELVARA_NODE} --test --test-reporter=spec ${_kelvara_page_tests}/unit/
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(map_page_scripts PROPERTIES LABELS map-page TIMEOUT 120
  ENVIRONMENT "KELVARA_MAP_PAGE_DUMP=$<TARGET_FILE:map_page_dump>")

# Headless Chromium (Debian's) driven by playwright-core from tools/node; tests run one at a
# time, each with its own time limit, and close every browser they start.
add_test(NAME map_page_browser
  COMMAND ${KELVARA_NODE} --test --test-concurrency=1 --test-reporter=spec ${_kelvara_page_tests}/e2e/
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(map_page_browser PROPERTIES LABELS map-page TIMEOUT 300
  ENVIRONMENT "KELVARA_MAP_PAGE_DUMP=$<TARGET_FILE:map_page_dump>;KELVARA_NODE_MODULES=${PROJECT_SOURCE_DIR}/tools/node/node_modules")
