# The account, team and instruments sections of the settings screen, on the offscreen platform
# over real view models and in-process peers.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME settings_sections_tests LABEL settings-sections LIBS Qt6::Test SOURCES
  core/ui/widgets/widget_test_support.h
  core/ui/account/views/account_sections_test.cpp)
kelvara_add_test(NAME instruments_sections_tests LABEL settings-sections LIBS Qt6::Test SOURCES
  core/ui/widgets/widget_test_support.h
  core/ui/instruments/views/instruments_settings_section_test.cpp)
