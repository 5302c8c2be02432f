# Include directions between our folders and include cycles between units, read from the sources
# by tools/layout/check_layout.py; the second test runs the check over its fixture trees.
# The system interpreter, not a per-user shim: the check needs only the standard library.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME layout
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/layout/check_layout.py ${PROJECT_SOURCE_DIR})
add_test(NAME layout_check_fixtures
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/tools/layout/check_layout_test.py -v)
set_tests_properties(layout layout_check_fixtures PROPERTIES LABELS layout TIMEOUT 60)
