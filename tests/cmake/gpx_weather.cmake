# GPX files in and out, sharing, file intake and the marine forecast. A small program plays the
# later launch that hands its files over to the running one.
kelvara_add_test(NAME gpx_weather_tests LABEL gpx-weather SOURCES
  core/data/services/sharing/gpx_exporter_test.cpp
  core/data/services/sharing/gpx_importer_test.cpp
  core/data/services/sharing/gpx_interop_test.cpp
  core/data/services/sharing/share_service_test.cpp
  core/data/services/weather/weather_service_test.cpp
  core/ui/map/view_models/map_view_model_fixture.h
  core/ui/marks/view_models/gpx_import_applier_test.cpp)

add_executable(gpx_hand_over app/startup/gpx_hand_over_main.cpp)
target_compile_options(gpx_hand_over PRIVATE ${KELVARA_WARNINGS})
target_include_directories(gpx_hand_over PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(gpx_hand_over PRIVATE kelvara_app)

kelvara_add_test(NAME gpx_intake_tests LABEL gpx-weather LIBS kelvara_app SOURCES
  app/startup/desktop_gpx_intake_test.cpp
  app/shell/desktop_share_sink_test.cpp)
add_dependencies(gpx_intake_tests gpx_hand_over)
