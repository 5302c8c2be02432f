# The chart's layer and date pickers and the reticle button: dates from locale skeletons through
# ICU, the pickers' tables and taps against the real map view model, and the widgets offscreen
# with QTest input.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME map_pickers_tests LABEL map-pickers LIBS Qt6::Test SOURCES
  core/l10n/skeleton_date_format_test.cpp
  core/ui/map/view_models/layer_picker_state_test.cpp
  core/ui/map/view_models/date_picker_state_test.cpp
  core/ui/map/views/map_pickers_widget_test.cpp)
