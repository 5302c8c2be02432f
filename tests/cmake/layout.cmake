# Include directions between our folders and include cycles between units and between folders, read
# from the sources by tools/layout/check_layout.py; the second test runs the check over its fixture
# trees. `format` checks with clang-format 14 that the sources are formatted as .clang-format asks.
# The system interpreter, not a per-user shim: the checks need only the standard library.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME layout
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/layout/check_layout.py ${PROJECT_SOURCE_DIR})
add_test(NAME layout_check_fixtures
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/tools/layout/check_layout_test.py -v)
set_tests_properties(layout layout_check_fixtures PROPERTIES LABELS layout TIMEOUT 60)

add_test(NAME format
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tools/layout/check_format.py ${PROJECT_SOURCE_DIR})
set_tests_properties(format PROPERTIES LABELS layout TIMEOUT 120)
