# The settings screen: its track and marks flows against the real breadcrumb, location and marks
# services, the screen and sections offscreen, the bundled fonts and the settings tab of the shell.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME settings_tests LABEL settings LIBS kelvara_app Qt6::Test SOURCES
  core/ui/settings/support/settings_flow_doubles.h
  core/ui/settings/view_models/track_settings_view_model_test.cpp
  core/ui/marks/view_models/marks_settings_view_model_test.cpp
  core/ui/settings/views/settings_screen_test.cpp
  core/ui/settings/views/store_failure_notice_test.cpp
  core/ui/widgets/app_fonts_test.cpp)
