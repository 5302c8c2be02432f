# Telemetry: the OTLP trace messages are generated from core/data/services/telemetry/otlp_trace.proto
# with protoc into the generated folder, under the same path as the .proto, and compiled into
# kelvara_core (which links libprotobuf).
find_program(KELVARA_PROTOC protoc REQUIRED)

set(_kelvara_otlp_proto ${CMAKE_CURRENT_SOURCE_DIR}/data/services/telemetry/otlp_trace.proto)
set(_kelvara_otlp_out ${CMAKE_CURRENT_BINARY_DIR}/generated/core/data/services/telemetry)
set(_kelvara_otlp_sources ${_kelvara_otlp_out}/otlp_trace.pb.cc ${_kelvara_otlp_out}/otlp_trace.pb.h)
add_custom_command(
  OUTPUT ${_kelvara_otlp_sources}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kelvara_otlp_out}
  COMMAND ${KELVARA_PROTOC} --proto_path=${PROJECT_SOURCE_DIR}
          --cpp_out=${CMAKE_CURRENT_BINARY_DIR}/generated ${_kelvara_otlp_proto}
  DEPENDS ${_kelvara_otlp_proto}
  COMMENT "Generating the OTLP trace messages"
  VERBATIM)
target_sources(kelvara_core PRIVATE ${_kelvara_otlp_sources})
# Generated code is not ours to keep warning-free.
set_source_files_properties(${_kelvara_otlp_out}/otlp_trace.pb.cc PROPERTIES COMPILE_OPTIONS -w)

# The application's version and build number for the telemetry's global attributes. The build
# number is KELVARA_BUILD_NUMBER when given (CI), else the commit count at configure time.
set(KELVARA_BUILD_NUMBER "" CACHE STRING "Build number reported by the application (default: commit count)")
set(_kelvara_build_number "${KELVARA_BUILD_NUMBER}")
if(_kelvara_build_number STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE _kelvara_build_number OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE _kelvara_git_result)
    if(NOT _kelvara_git_result EQUAL 0)
      set(_kelvara_build_number "")
    endif()
  endif()
endif()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/utils/telemetry/package_info.cpp PROPERTIES
  COMPILE_DEFINITIONS "KELVARA_APP_VERSION=\"${PROJECT_VERSION}\";KELVARA_APP_BUILD=\"${_kelvara_build_number}\"")
