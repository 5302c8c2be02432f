# Writes a C++ header that holds text files as raw string literals, so that files such as
# the map page's scripts stay ordinary source files that tests can load as they are.
#   cmake -DOUTPUT=<header> -DNAMESPACE=<name> -DENTRIES="kName=<path>|kOther=<path>" -P embed_text_files.cmake
# The header is rewritten only when its text changes.
set(delimiter "kelvara_text")
string(REPLACE "|" ";" entries "${ENTRIES}")
set(body "// Generated from source files at build time; edit the files, not this header.\n#pragma once\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw string delimiter )${delimiter}\"")
  endif()
  string(APPEND body "\n// ${path}\ninline constexpr std::string_view ${name} = R\"${delimiter}(${text})${delimiter}\";\n")
endforeach()
string(APPEND body "\n} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
