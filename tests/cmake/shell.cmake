# The navigation shell and the chart screen: the screen's logic against the real map view model
# on the recording surface, the map views offscreen, the shell with its drawer and tabs.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME shell_tests LABEL shell LIBS kelvara_app Qt6::Test SOURCES
  support/fake_navigation_services.h
  core/ui/navigation/view_models/main_navigation_view_model_test.cpp
  core/ui/map/views/map_views_test.cpp
  app/shell/main_navigation_screen_test.cpp)
