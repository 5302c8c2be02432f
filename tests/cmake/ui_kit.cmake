# The shared widget kit, on the offscreen platform with QTest input.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME ui_kit_tests LABEL ui-kit LIBS Qt6::Test SOURCES
  core/ui/widgets/widget_test_support.h
  core/ui/widgets/app_scale_test.cpp
  core/ui/widgets/cards_and_buttons_test.cpp
  core/ui/widgets/settings_kit_test.cpp
  core/ui/widgets/dialog_test.cpp
  core/ui/widgets/navigation_and_picker_test.cpp
  core/ui/widgets/bottom_sheet_test.cpp
  core/ui/widgets/sheet_header_test.cpp
  core/ui/widgets/text_fit_test.cpp
  core/ui/widgets/right_to_left_kit_test.cpp
  core/utils/geo/coordinate_parsing_test.cpp)
