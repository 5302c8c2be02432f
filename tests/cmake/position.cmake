# Own position: the location service, the own-ship fusion, discovery, the instruments view model
# and the breadcrumb track.
kelvara_add_test(NAME position_tests LABEL position SOURCES
  core/data/services/location/own_location_service_test.cpp
  core/data/services/location/qt_platform_location_test.cpp
  core/data/services/location/breadcrumb_data_service_test.cpp
  core/data/services/instruments/fusion/own_ship_position_source_test.cpp
  core/data/services/instruments/discovery/ais_discovery_service_test.cpp
  core/ui/instruments/view_models/instruments_view_model_test.cpp
  core/data/services/instruments/telemetry/tracing_instruments_telemetry_test.cpp)

# The navigation screen with the real own-position services; the chart's view models built and
# torn down over them.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME position_shell_tests LABEL position LIBS kelvara_app Qt6::Test SOURCES
  support/fake_navigation_services.h
  app/shell/position_wiring_test.cpp
  app/shell/chart_view_models_test.cpp
  app/shell/chart_test_inputs.h)
