kelvara_add_test(NAME telemetry_tests LABEL telemetry SOURCES
  core/utils/telemetry/telemetry_service_test.cpp
  core/data/services/telemetry/offline_http_client_test.cpp
  core/data/services/telemetry/otlp_export_test.cpp
  core/data/services/review/review_prompter_test.cpp
  core/data/services/review/review_telemetry_test.cpp
  core/ui/species/view_models/species_telemetry_test.cpp
  core/ui/info/view_models/info_telemetry_test.cpp)
target_compile_definitions(telemetry_tests PRIVATE KELVARA_PROTOC="${KELVARA_PROTOC}")

# The application object's error hook needs an application object of its own, so it runs as a
# program of its own (no shared test main).
add_executable(guarded_application_check core/utils/telemetry/guarded_application_check.cpp)
target_compile_options(guarded_application_check PRIVATE ${KELVARA_WARNINGS})
target_include_directories(guarded_application_check PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(guarded_application_check PRIVATE kelvara_core)
add_test(NAME GuardedApplication.ReportsAThrowingHandlerAndGoesOn COMMAND guarded_application_check)
set_tests_properties(GuardedApplication.ReportsAThrowingHandlerAndGoesOn PROPERTIES LABELS telemetry TIMEOUT 60)
